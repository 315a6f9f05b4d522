#pragma once
// Every setting of the PNG encoder, its speed values included, in one place so that speed
// and size can be tuned together; docs/encoder-tuning.md tells how each was measured.
//
// The picture is cut into bands that are filtered and compressed side by side, each on
// its own (no match reaches into an earlier band), so that a reader can also inflate and
// unfilter them side by side; the file names each band's place in a private chunk.
//
// Two ways to compress, chosen by a quick trial on a few sample rows: one for
// photographs and renders, whose filtered rows are close to noise, and one for flat
// drawings, which compress so well that a stronger matcher pays and stays fast.

#include <cstddef>
#include <cstdint>

enum class TPngFilter {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  // Per row, of None, Up, Sub and Paeth: the one whose bytes have the smallest sum of
  // magnitudes (read as signed), or the smallest entropy.
  Adaptive,
  Entropy,
};

enum class TPngDeflater {
  Zlib,        // zlib's deflate, the band ended by a sync flush
  Libdeflate,  // libdeflate on the whole band, its final block reopened and flushed
  // zlib at Level or libdeflate at LibdeflateLevel, whichever compresses the band's
  // first part (1 / TrialDivisor of it) smaller, for the whole band; small bands both
  // ways, the smaller kept.
  Trial,
  // zlib at Level, a row at a time, by its filtered strategy or by its run-length matcher
  // (distance 1 only), whichever compresses the band's first part (1 / TrialDivisor of
  // it) smaller, the faster run-length matcher on a tie: the winner goes on from there,
  // the loser's part is the work lost.
  ZlibOrRuns,
};

// Threads compressing parts of bands at once: as many as fit kPngEncodeThreadsBytes, at
// kPngEncodeThreadStateBytes (zlib's and libdeflate's state) and twice its largest part
// each, so that a save's working memory stays the same on any machine. Measured on 15
// cores, against picture + PNG + 32 MiB: at 30 MiB fifteen threads leave a 5 Mpx
// photograph (Wood) 8 MiB under it and ten an 18 Mpx one (Elephants) 6 MiB; at 26 MiB a
// 1.8 Mpx one (Dune) got thirteen threads and took 11 % longer. (Before written parts
// gave their buffers to the next, 28 MiB took Wood over it.)
inline constexpr unsigned kMaxPngEncodeThreads = 0;
inline constexpr size_t kPngEncodeThreadsBytes = size_t{30} << 20;
inline constexpr size_t kPngEncodeThreadStateBytes = size_t{768} << 10;
// Bands of raw rows compressed on their own. For photographs, bands of 1 MiB rather than
// 512 KiB save the last 0.1 to 0.3 % that each band's start costs. Flat drawings
// compress up to a thousand times, so that each band's start (a new window and code
// table) weighs, but their load is all zlib copying long matches a byte at a time, a
// band on each thread: bands of 1 MiB rather than 2 MiB load renders of smooth shading
// (Silk, Arc-Colors) in 3.2 and 4.7 ms rather than 5.5 and 7.3, for 1 to 2.5 % more
// bytes (zlib takes their rows one at a time, so they are never held filtered).
inline constexpr size_t kPngPhotoBandBytes = size_t{1} << 20;
inline constexpr size_t kPngArtworkBandBytes = size_t{1} << 20;
// A photograph of fewer than kPngParallelParts bands (a 2 to 4 Mpx one has 5 to 16) has
// each band compressed in parts of at least kPngPhotoPartBytes side by side, zlib's
// parts going on from the band's bytes before them: on 15 cores that halves the time of
// a 1.8 Mpx photograph (157 to 78 ms) for 0.01 % more bytes. Smaller bands would do it
// too, but each band's start costs 0.1 % of the bytes on a smooth photograph.
inline constexpr size_t kPngPhotoPartBytes = size_t{128} << 10;
// A band that libdeflate wins goes in runs of 384 KiB, each from an empty window: 0.03 %
// more bytes than one run a band on the mate-backgrounds set, for threads on its parts.
inline constexpr size_t kPngPhotoFreshPartBytes = size_t{384} << 10;
inline constexpr int kPngParallelParts = 32;
// A picture of at most this many filtered bytes (a 512 x 511 one) is one band on the
// calling thread: threads, parts and trials cost a 16 x 16 icon 0.5 ms against Pillow's
// 0.04 ms for its whole save.
inline constexpr size_t kPngOneBandBytes = size_t{1} << 20;
// Bands of a flat drawing (see FlatBelowRatio): 256 of them in the largest picture.
inline constexpr size_t kPngFlatBandBytes = size_t{16} << 20;
// How far past the part that the writer waits for the workers may go, beyond one part
// per thread. Parts taken in order need only enough to keep the threads busy while the
// writer copies. When the longest go first, enough that they may (a 5 Mpx photograph has
// 38 parts): with two, a 5 Mpx photograph's threads stood idle for a quarter of its save
// behind a band's slow parts. A finished part holds only its compressed bytes, whose
// buffer a later part takes over once they are written.
inline constexpr int kPngPartsAheadInOrder = 2;
inline constexpr int kPngPartsAheadLongestFirst = 48;
// Below this many raw bytes a trial says little: smaller bands are compressed both ways
// in full.
inline constexpr size_t kPngMinTrialBytes = size_t{32} << 10;

// The small inputs' deflater (deflate/SmallDeflater.h): below
// kPngSmallDeflateFasterBelow bytes it is the faster of it
// and libdeflate's level 6 at fewer bytes. Measured on one thread, on the rows of 429
// icons, tiles and sprites (tango, gnome, freeciv, pingus; the first 64 KiB of 51 more),
// filtered and not, best of 40 runs each: at 1 KiB 4.7 against 7.1 us, at 2 KiB 8.0
// against 10.0, at 4 KiB 10.0 against 12.0, at 8 KiB 17.7 against 19.3; at 16 KiB 0.97
// of its time, above it slower (32 to 64 KiB: 1.26 of its time), since libdeflate clears
// its 192 KiB of tables in 3 us and then finds matches faster. Bytes: 0.982 of
// libdeflate's on the filtered rows, 0.999 on the unfiltered. Short matches priced
// against the literals they replace took the inputs that zlib's filtered strategy
// (Pillow's) makes over 1.5 % smaller from 72 filtered rows to 21, and from 38 pictures
// (the smaller of ours both ways against Pillow's) to 21, at the same time.
inline constexpr size_t kPngSmallDeflateFasterBelow = size_t{8} << 10;

struct TPngCompression {
  TPngFilter Filter = TPngFilter::Entropy;
  TPngDeflater Deflater = TPngDeflater::Trial;
  int Level = 6;  // zlib 1 to 9 (its filtered strategy), libdeflate 0 to 12
  int LibdeflateLevel = 7;
  size_t TrialDivisor = 8;
  // The picture is compressed in bands of about this many raw bytes. Each thread holds
  // one part of a band filtered, its compressed output and the compressors' state.
  size_t BandBytes = 512 * 1024;
  // A picture of few bands has each band compressed in parts of at least this many raw
  // bytes, side by side (see ParallelParts); 0: every band in one part. A trial's band
  // that libdeflate wins is cut into parts of at least FreshPartBytes (0: not cut), since
  // libdeflate takes no dictionary and each such part starts with an empty window.
  size_t PartBytes = 0;
  size_t FreshPartBytes = 0;
  // Last, after the fields that settings set in order: what a thread holds for a part,
  // for each of its raw bytes: the part filtered and its output (2), or for a flat
  // drawing's bands, which zlib takes a row at a time and shrinks below FlatBelowRatio,
  // its output alone, and that small.
  double HeldPerRawByte = 2;
};

struct TPngEncoderSettings {
  // Measured on camera photographs and renders against zlib level 6 with its filtered
  // strategy and a filter per row by the sum of magnitudes (a default Pillow save):
  // libdeflate level 7 gives 1 to 5 % fewer bytes on most in about two thirds of the
  // time, but up to 2 % more on smooth ones, where zlib wins; the entropy of a row picks
  // its filter a little better than the sum of magnitudes. The trial on a sixteenth of
  // each band rather than an eighth picks the same way on all but a few bands (bytes
  // within 0.04 %) and saves a small photograph 5 to 15 % of its time, since the parts
  // of a band wait for its trial. Band and part sizes: above.
  TPngCompression Photo{TPngFilter::Entropy, TPngDeflater::Trial,    6, 7, 16, kPngPhotoBandBytes,
                        kPngPhotoPartBytes,  kPngPhotoFreshPartBytes};
  // Flat drawings: zlib a row at a time, in large bands. On renders of smooth shading
  // (Silk, Arc-Colors, MATE-Stripes) whose rows filter to long runs, the run-length
  // matcher gives 5 to 7 % fewer bytes than the filtered strategy in half its time; on
  // drawings of repeated shapes (GreenTraditional) 22 % more, so a trial picks per band.
  TPngCompression Artwork{TPngFilter::Entropy, TPngDeflater::ZlibOrRuns, 6, 0, 8,
                          kPngArtworkBandBytes};
  // Artwork is taken when the sample rows, Up-filtered and compressed by zlib's fastest
  // run-length matcher, shrink below this fraction of their size (photographs and
  // renders stay above a fifth, flat drawings well below). 0.08 would save GreenTraditional
  // 2.7 % smaller the photograph's way, 0.16 Stripes 1.6 % larger the artwork's way.
  double ArtworkBelowRatio = 0.12;
  // A photograph has every row filtered by Sub when its sample rows so filtered shrink,
  // by libdeflate at SubTrialLevel, below this fraction of the bytes that its own filter
  // gives (0: never). Renders of fine texture on gradients compress far better by Sub,
  // which the choice per row misses: Gulp by 18 %, Storm by 8 %. Of the 28 pictures
  // measured only those two pass, at libdeflate's level 1 as at its level 4; the nearest
  // others (Blinds, LadyBird) sample at 0.99, and Sub would cost them bytes.
  double SubBelowRatio = 0.96;
  int SubTrialLevel = 1;
  // A photograph whose sample rows, by its own filter and libdeflate at SubTrialLevel,
  // shrink below this fraction of their raw size (0: never) has zlib search at DeepLevel.
  // Such a picture repeats itself far apart, as a render of stripes does, and a longer
  // search finds it: on Stripes (0.104) zlib level 7 gives 3.5 % fewer bytes, 0.99 of
  // Pillow's instead of 1.03, in about a quarter more time. Of the 28 pictures measured
  // no other photograph samples below 0.13; on those, level 7 takes up to 70 % more time
  // (Garden, Aqua) for 0.2 to 1.6 % fewer bytes, and their time is the tighter target.
  double DeepBelowRatio = 0.12;
  int DeepLevel = 7;
  // A picture whose filtered rows fit OneBandBytes is one band, compressed on the calling
  // thread (PngWholeStreamEncoder.h) by libdeflate at OneBandLevel: its rows by
  // OneBandFilter, and when it has few colours (and OneBandTriesUnfiltered) also
  // unfiltered, the smaller kept. zlib's run-length matcher was tried too on those that
  // shrank below ArtworkBelowRatio: of 500 icons, tiles, sprites and screenshots it won
  // on one, by 5 bytes, and cost freeciv's flags an eighth of their encode time.
  size_t OneBandBytes = kPngOneBandBytes;
  // A one-band picture of at most 256 colours with at least this many pixels a colour
  // (0: never) is written as a palette (PngPalette.h), with no other trial. Measured on
  // the icon, tile and sprite sets: a palette file was the smaller one in 113 of 354
  // pictures of few colours, most of them flags and sprites, and saved pingus' sprites a
  // fifth of their bytes; where each colour covers fewer pixels (antialiased icons) PLTE
  // and tRNS cost more than they save. At 16, 23 of the 104 chosen would have been
  // smaller as RGBA, by 3 KB in all against 239 KB saved; at 4, 111 of 225, by 12 KB.
  int OneBandPalettePixelsPerColour = 16;
  // Such a palette is kept with no other trial when its compressed rows take less than
  // this many bytes a pixel; above it the picture is a gradient or a texture, whose
  // indices hide what filtering the RGBA rows finds, and the RGBA file is tried as well,
  // the smaller kept. Of the 104 palettes measured only pingus' smoke (0.80, its RGBA
  // file a quarter smaller) lost much; bigsand, real11 and stone4 (0.81 to 0.99) kept
  // their palettes at 0.6 to 0.7 of the RGBA file's bytes.
  double OneBandPaletteAloneBelow = 0.75;
  TPngFilter OneBandFilter = TPngFilter::Adaptive;
  int OneBandLevel = 6;
  // Rows of fewer bytes go to the small inputs' deflater instead (0: none). It is the
  // faster below kPngSmallDeflateFasterBelow, and up to 32 KiB the smaller at a quarter
  // more time: pingus' pacman (75 x 75, 22 KiB of rows) came out 13,338 bytes instead of
  // 14,327 against Pillow's 13,503; the encode totals moved by 0 to 5 % (pingus 0.148 to
  // 0.155 of Pillow's time), and no set's bytes by more than 0.1 %.
  size_t OneBandSmallDeflateBelow = size_t{32} << 10;
  bool OneBandTriesUnfiltered = true;
  // The sample rows: 64 KiB in each of 8 places. Half the bytes missed Storm's Sub (8.97 %
  // more bytes), twice as many or 4 or 16 places chose alike on the mate-backgrounds set.
  // An artwork whose sample rows shrink below FlatBelowRatio (a picture mostly of one
  // colour, as a transparent drawing is) is cut into bands of up to FlatBandBytes, as
  // many as ParallelParts at least: at 1 MiB
  // the start of each band (a new window, a block's code table, a flush) cost a 16384 x
  // 16384 transparent drawing 5.5 % more bytes than one stream (1,100,018 against
  // Pillow's 1,042,311), and such bands load in a few milliseconds whatever their size.
  double FlatBelowRatio = 0.005;
  size_t FlatBandBytes = kPngFlatBandBytes;
  int SampleBands = 8;
  size_t SampleBytesPerBand = 64 * 1024;
  // zlib's largest hash memory: level 8 gave 0.01 % more bytes on the same set.
  int ZlibMemLevel = 9;
  // Threads compressing parts at once; 0 means one per processor, as many as
  // ThreadsBytes holds (each thread ThreadStateBytes and twice its largest part), and
  // at most MaxThreads when that is above 0.
  unsigned Threads = 0;
  unsigned MaxThreads = kMaxPngEncodeThreads;
  size_t ThreadsBytes = kPngEncodeThreadsBytes;
  size_t ThreadStateBytes = kPngEncodeThreadStateBytes;
  // A picture of fewer bands than this has them compressed in parts (see PartBytes), so
  // that there is work for about this many threads; the cut never depends on the threads
  // at hand, so that the file is the same on any machine.
  int ParallelParts = kPngParallelParts;
};

inline constexpr TPngEncoderSettings kPngEncoderSettings{};
