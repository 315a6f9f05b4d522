#include "framework/widgets/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "framework/widgets/Form.h"
#include "framework/widgets/ImageControl.h"

namespace {

class TAccessibleImage : public QAccessibleWidget {
 public:
  explicit TAccessibleImage(TImage* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Description) {
      return PictureAreaDescription(*static_cast<const TImage*>(widget()));
    }
    return QAccessibleWidget::text(kind);
  }
};

// A window that says when it is busy, as while a command is at work in it.
class TAccessibleForm : public QAccessibleWidget {
 public:
  explicit TAccessibleForm(TForm* form) : QAccessibleWidget(form, QAccessible::Window) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = static_cast<const TForm*>(widget())->Busy();
    return state;
  }
};

// Qt asks by each class name of the object's class and its bases, most derived first.
QAccessibleInterface* AccessibleControl(const QString& className, QObject* object) {
  // Qt's accessibility registry owns what a factory returns.
  if (className == QStringLiteral("TForm")) {
    return new TAccessibleForm(static_cast<TForm*>(object));
  }
  if (className == QStringLiteral("TImage")) {
    return new TAccessibleImage(static_cast<TImage*>(object));
  }
  // A plain frame groups controls, as the form's button bar does; Qt would call it a
  // border, which AT-SPI shows as a second window frame.
  if (className == QStringLiteral("QFrame") &&
      object->metaObject()->className() == QByteArrayLiteral("QFrame")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleControls() { QAccessible::installFactory(AccessibleControl); }

QString PictureAreaDescription(const TImage& image) {
  const TBitmap* picture = image.Picture();
  if (!picture) return QStringLiteral("画像なし");
  const QSize shown = image.size();
  return QStringLiteral("画像あり、%1 × %2 ピクセル").arg(shown.width()).arg(shown.height());
}

void NotifyPictureAreaChanged(TImage& image) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(&image, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

void NotifyFormBusyChanged(TForm& form) {
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  changed.busy = true;
  QAccessibleStateChangeEvent event(&form, changed);
  QAccessible::updateAccessibility(&event);
}
