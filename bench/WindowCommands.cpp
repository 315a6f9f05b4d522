/*
 * Calls the form's button handlers directly, with the working folder as the current directory so
 * that the fixed file names resolve there. Inputs are put in place as symbolic links before a
 * command; a saved file is copied out afterwards and deleted. The note is kept after each new
 * picture or load, since a save empties the box.
 */
#include "bench/WindowCommands.h"

#include <QSize>

#include "app/Unit1.h"

namespace {

const std::string kPictureFileName = "bug.bmp";
const std::string kDataFileName = "aaa.dat";

}  // namespace

TWindowCommands::TWindowCommands(const std::filesystem::path& parent)
    : FWorkFolder(parent),
      FWindow(std::make_unique<TOffscreenWindow>("picnote_bench",
                                                 TWindowPlatform::tpOffscreenUnlessNamed)),
      FForm(&FWindow->Form()) {
  // The note box's first text finds its fonts and fills its glyph caches, as the shown
  // window has done before a user's first click; done here, so that the first command
  // measured is not charged for it.
  FForm->Memo1->SetText(u"\u30C6\u30F3\u30C8\u30A6\u866B");
  FForm->Memo1->Clear();
}

TWindowCommands::~TWindowCommands() = default;

void TWindowCommands::LinkAs(const std::filesystem::path& target, const std::string& name) {
  const std::filesystem::path link = FWorkFolder.Path() / name;
  // Removes the link itself, not the file it points to, and does nothing when there is none;
  // create_symlink would throw on an existing name.
  std::filesystem::remove(link);
  // A relative target would be resolved from the working folder, not the caller's.
  std::filesystem::create_symlink(std::filesystem::absolute(target), link);
}

void TWindowCommands::UseBmp(const std::filesystem::path& bmp) { LinkAs(bmp, kPictureFileName); }

void TWindowCommands::UseDataFile(const std::filesystem::path& dataFile) {
  LinkAs(dataFile, kDataFileName);
}

void TWindowCommands::SetAreaShown(bool shown) {
  const QSize size = shown ? QSize(200, 200) : QSize(0, 0);
  if (FForm->Image1->size() != size) FForm->Image1->resize(size);
}

void TWindowCommands::NewPicture() {
  SetAreaShown(false);
  const TCurrentDirectoryChange inWorkFolder(FWorkFolder.Path());
  FForm->Button1Click(FForm->Button1);
  // Not reached when the handler throws: FNote then keeps the earlier text.
  FNote = FForm->Memo1->Text();
}

void TWindowCommands::Save() {
  const TCurrentDirectoryChange inWorkFolder(FWorkFolder.Path());
  FForm->Button2Click(FForm->Button2);
}

void TWindowCommands::Load() {
  SetAreaShown(false);
  const TCurrentDirectoryChange inWorkFolder(FWorkFolder.Path());
  FForm->Button3Click(FForm->Button3);
  FNote = FForm->Memo1->Text();
}

void TWindowCommands::Display() {
  SetAreaShown(true);
  FForm->Image1->Clear();
  FForm->ShowPicture();
}

void TWindowCommands::RestoreNote() { FForm->Memo1->SetText(FNote); }

int64_t TWindowCommands::KeepSaved(const std::filesystem::path& target) {
  const std::filesystem::path saved = FWorkFolder.Path() / kDataFileName;
  // copy_file without options throws when target exists.
  std::filesystem::remove(target);
  std::filesystem::copy_file(saved, target);
  // Left here, it could pass for the result of a later save that wrote nothing.
  std::filesystem::remove(saved);
  return static_cast<int64_t>(std::filesystem::file_size(target));
}

GpBitmap* TWindowCommands::Picture() const { return FForm->Picture(); }

const TBitmap* TWindowCommands::Shown() const { return FForm->Image1->Picture(); }
