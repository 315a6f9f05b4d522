#pragma once
// The settings of the PNG encoder, and the one preset production saves with,
// kPngEncoderSettings, each value beside the measurement that chose it so that speed and
// size are tuned together; docs/encoder-tuning.md tells how each was measured. Each stage
// of a save takes its own part: the whole-stream paths WholeStream, the compression
// choice and the plan Choice, the plan's threads Threads. Ways and values that production
// never chooses (zlib or libdeflate alone for a whole picture, the Average filter, fixed
// thread counts) are the tuning tool's to set (bench/TunePngEncoder.cpp).
//
// The picture is cut into bands that are filtered and compressed side by side, each on
// its own (no match reaches into an earlier band), so that a reader can also inflate and
// unfilter them side by side; the file names each band's place in a private chunk.
//
// Two ways to compress, chosen by a quick trial on a few sample rows: one for
// photographs and renders, whose filtered rows are close to noise, and one for flat
// drawings, which compress so well that a stronger matcher pays and stays fast.

#include <cstddef>

#include "deflate/BandDeflater.h"
#include "png/encode/PngFilters.h"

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

// A way to compress a picture's bands.
struct TPngCompression {
  TPngFilter Filter = TPngFilter::None;
  // Trial: zlib at Level or libdeflate at LibdeflateLevel, whichever compresses the
  // band's first part (1 / TrialDivisor of it) smaller, zlib only when smaller by more
  // than TrialZlibMargin of its bytes. ZlibOrRuns: zlib at Level, a row
  // at a time, by its filtered strategy or its run-length matcher, by a trial on the same
  // part (TBandDeflateWay).
  TBandDeflateWay Deflater = TBandDeflateWay::Trial;
  int Level = 0;  // zlib 1 to 9 (its filtered strategy), libdeflate 0 to 12
  int LibdeflateLevel = 0;
  // zlib's match search instead of Level's own (NiceLength 0: Level's).
  TZlibSearch ZlibSearch = {};
  size_t TrialDivisor = 1;
  double TrialZlibMargin = 0;
  // The picture is compressed in bands of about this many raw bytes. Each thread holds
  // one part of a band filtered, its compressed output and the compressors' state.
  size_t BandBytes = 0;
  // A picture of few bands has each band compressed in parts of at least this many raw
  // bytes, side by side (see ParallelParts); 0: every band in one part. A trial's band
  // that libdeflate wins is cut into parts of at least FreshPartBytes (0: not cut), since
  // libdeflate takes no dictionary and each such part starts with an empty window.
  size_t PartBytes = 0;
  size_t FreshPartBytes = 0;
  // What a thread holds for a part, for each of its raw bytes: the part filtered and its
  // output (2), or for a flat drawing's bands, which zlib takes a row at a time and
  // shrinks below FlatBelowRatio, its output alone, and that small.
  double HeldPerRawByte = 2;
};

// The paths that compress a picture's whole zlib stream on the calling thread
// (PngWholeStreamEncoder.h).
struct TPngWholeStreamSettings {
  // A picture whose filtered rows fit MaxBytes, or whose palette indices do, takes them;
  // so does one of more than 256 colours whose filtered rows fit ManyColoursMaxBytes.
  size_t MaxBytes = 0;
  size_t ManyColoursMaxBytes = 0;
  // A picture of at most 256 colours with at least this many pixels a colour (0: never)
  // is written as a palette (PngPalette.h), with no other trial when its compressed rows
  // take less than PaletteAloneBelow bytes a pixel.
  int PalettePixelsPerColour = 0;
  double PaletteAloneBelow = 0;
  // The RGBA rows by Filter, and with few colours (when TriesUnfiltered) also unfiltered,
  // the smaller kept; compressed by libdeflate at Level, or below SmallDeflateBelow bytes
  // (0: never) by the small inputs' deflater.
  TPngFilter Filter = TPngFilter::None;
  int Level = 0;
  size_t SmallDeflateBelow = 0;
  bool TriesUnfiltered = false;
  // A picture whose every pixel is grey is written as grey (and alpha) instead of RGBA
  // (PngGreyRows.h), unless its palette is smaller; its grey rows are tried beside a
  // palette that is kept alone when they are under GreyBesidePaletteBelow bytes. A mask
  // (one grey under many alphas) whose indices reach SmallDeflateBelow has its palette
  // in order of alpha and its indices filtered, compressed by libdeflate at MaskLevel.
  bool TriesGrey = false;
  size_t GreyBesidePaletteBelow = 0;
  int MaskLevel = 0;
};

// The banded path's choice of compression from sample rows (PngCompressionChoice.h) and
// its cut into bands and parts (PngEncodePlan.h).
struct TPngChoiceSettings {
  TPngCompression Photo;
  TPngCompression Artwork;
  // Artwork is taken when the sample rows, Up-filtered and compressed by zlib's fastest
  // run-length matcher, shrink below this fraction of their size.
  double ArtworkBelowRatio = 0;
  // A photograph has every row filtered by Sub when its sample rows so filtered shrink,
  // by libdeflate at SubTrialLevel, below this fraction of the bytes that its own filter
  // gives (0: never).
  double SubBelowRatio = 0;
  int SubTrialLevel = 0;
  // A photograph whose sample rows, by its own filter and libdeflate at SubTrialLevel,
  // shrink below this fraction of their raw size (0: never) has zlib search at DeepLevel.
  double DeepBelowRatio = 0;
  int DeepLevel = 0;
  // An artwork whose sample rows shrink below FlatBelowRatio (0: never) is cut into bands
  // of up to FlatBandBytes, as many as ParallelParts at least.
  double FlatBelowRatio = 0;
  size_t FlatBandBytes = 0;
  // The sample rows: SampleBytesPerBand in each of SampleBands places.
  int SampleBands = 1;
  size_t SampleBytesPerBand = 0;
  int ZlibMemLevel = 9;
  // A picture of fewer bands than this has them compressed in parts (see PartBytes), so
  // that there is work for about this many threads; the cut never depends on the threads
  // at hand, so that the file is the same on any machine.
  int ParallelParts = 1;
};

// The threads compressing the parts of a banded picture at once: Count, or when 0 one
// per processor, as many as Bytes holds (each thread StateBytes and twice its largest
// part), and at most Max when that is above 0.
struct TPngThreadSettings {
  unsigned Count = 0;
  unsigned Max = 0;
  size_t Bytes = 0;
  size_t StateBytes = 0;
};

struct TPngEncoderSettings {
  TPngWholeStreamSettings WholeStream;
  TPngChoiceSettings Choice;
  TPngThreadSettings Threads;
};

inline constexpr TPngEncoderSettings kPngEncoderSettings{
    .WholeStream =
        {
            // 1 MiB: up to 512 x 511 pixels, icons, sprites, tiles and most screenshots, on
            // the calling thread: threads, parts and trials cost a 16 x 16 icon 0.5 ms
            // against Pillow's 0.04 ms for its whole save.
            .MaxBytes = size_t{1} << 20,
            // 1.5 MiB for more than 256 colours (no palette): freeciv's tiles 988 x 343
            // (480 colours, 1.29 MiB of rows) 10,953 to 10,535 bytes by libdeflate on one
            // band, in 3.1 against 6.1 ms (one core). At 2 MiB pingus' blackboard 740 x
            // 560 (5,365 colours, 1.58 MiB) grew 383,242 to 387,507 bytes, where the 800 x
            // 600 screenshot (1.83 MiB) shrank 57,984 to 54,632. The xterm screenshots
            // (2 colours) are palettes, which this bound does not reach.
            .ManyColoursMaxBytes = size_t{3} << 19,
            // Measured on the icon, tile and sprite sets: a palette file was the smaller one
            // in 113 of 354 pictures of few colours, most of them flags and sprites, and
            // saved pingus' sprites a fifth of their bytes; where each colour covers fewer
            // pixels (antialiased icons) PLTE and tRNS cost more than they save. At 16, 23
            // of the 104 chosen would have been smaller as RGBA, by 3 KB in all against
            // 239 KB saved; at 4, 111 of 225, by 12 KB.
            .PalettePixelsPerColour = 16,
            // Above it the picture is a gradient or a texture, whose indices hide what
            // filtering the RGBA rows finds, and the RGBA file is tried as well, the smaller
            // kept. Of the 104 palettes measured only pingus' smoke (0.80, its RGBA file a
            // quarter smaller) lost much; bigsand, real11 and stone4 (0.81 to 0.99) kept
            // their palettes at 0.6 to 0.7 of the RGBA file's bytes.
            .PaletteAloneBelow = 0.75,
            // The sum of magnitudes against the entropy of each row, by libdeflate 6: bytes
            // tango 0.990 against 0.985, freeciv 0.995 against 0.998, pingus 0.994 against
            // 0.974; encode time tango 0.42 against 0.64, freeciv 0.84 against 1.06.
            .Filter = TPngFilter::Adaptive,
            // Totals of bytes and time against Pillow's, tango / freeciv / pingus: level 6
            // 0.950 / 0.936 / 0.781 at 0.64 / 0.67 / 0.38 of the time, level 5 0.953 /
            // 0.951 / 0.797 at 0.59 / 0.61 / 0.30; the worst pictures' bytes, not the
            // totals, are the tighter target.
            .Level = 6,
            // The small inputs' deflater (deflate/SmallDeflater.h) is the faster below 8
            // KiB at fewer bytes, and up to 32 KiB the smaller at a quarter more time:
            // pingus' pacman (75 x 75, 22 KiB of rows) came out 13,338 bytes instead of
            // 14,327 against Pillow's 13,503; the encode totals moved by 0 to 5 % (pingus
            // 0.148 to 0.155 of Pillow's time), and no set's bytes by more than 0.1 %.
            // Measured on one thread, on the rows of 429 icons, tiles and sprites (tango,
            // gnome, freeciv, pingus; the first 64 KiB of 51 more), filtered and not, best
            // of 40 runs each: at 1 KiB 4.7 against 7.1 us, at 2 KiB 8.0 against 10.0, at
            // 4 KiB 10.0 against 12.0, at 8 KiB 17.7 against 19.3; at 16 KiB 0.97 of its
            // time, above it slower (32 to 64 KiB: 1.26 of its time), since libdeflate
            // clears its 192 KiB of tables in 3 us and then finds matches faster. Bytes:
            // 0.982 of libdeflate's on the filtered rows, 0.999 on the unfiltered. Short
            // matches priced against the literals they replace took the inputs that zlib's
            // filtered strategy (Pillow's) makes over 1.5 % smaller from 72 filtered rows
            // to 21, and from 38 pictures (the smaller of ours both ways against Pillow's)
            // to 21, at the same time.
            .SmallDeflateBelow = size_t{32} << 10,
            // Drawings of few colours (sprites, flags, many icons) often compress far
            // better unfiltered: a quarter of their bytes less on pingus' sprites. zlib's
            // run-length matcher was tried too on those that shrank below
            // ArtworkBelowRatio: of 500 icons, tiles, sprites and screenshots it won on one,
            // by 5 bytes, and cost freeciv's flags an eighth of their encode time.
            .TriesUnfiltered = true,
            // Of the 480 icons, tiles and sprites of the four sets, 19 are grey: masks,
            // shadows, smoke. As grey and alpha they need half the bytes of RGBA rows;
            // figures in docs/encoder-tuning.md.
            .TriesGrey = true,
            // Where the small inputs' deflater is the faster: gnome's spinner (31 KiB of
            // grey rows) took 0.51 ms against 0.07 with its palette alone, for 172 bytes.
            .GreyBesidePaletteBelow = size_t{8} << 10,
            // A mask's filtered indices by libdeflate 3 rather than 6, pingus' black /
            // freeciv's fog: 8,779 / 19,869 bytes in 240 / 455 us against 8,069 / 18,152
            // in 647 / 902 us (its indices unfiltered by level 6: 13,065 / 25,413 in 369
            // / 717 us).
            .MaskLevel = 3,
        },
    .Choice =
        {
            // Measured on camera photographs and renders against zlib level 6 with its
            // filtered strategy and a filter per row by the sum of magnitudes (a default
            // Pillow save): libdeflate level 7 gives 1 to 5 % fewer bytes on most in about
            // two thirds of the time, but up to 2 % more on smooth ones, where zlib wins;
            // the entropy of a row picks its filter a little better than the sum of
            // magnitudes. The trial on a sixteenth of each band rather than an eighth
            // picks the same way on all but a few bands (bytes within 0.04 %) and saves a
            // small photograph 5 to 15 % of its time, since the parts of a band wait for
            // its trial. Bands of 1 MiB rather than 512 KiB save the last 0.1 to 0.3 %
            // that each band's start costs. A photograph of fewer than ParallelParts bands
            // (a 2 to 4 Mpx one has 5 to 16) has each band compressed in parts of at least
            // 128 KiB side by side, zlib's parts going on from the band's bytes before
            // them: on 15 cores that halves the time of a 1.8 Mpx photograph (157 to 78
            // ms) for 0.01 % more bytes (smaller bands would do it too, but each band's
            // start costs 0.1 % of the bytes on a smooth photograph). A band that
            // libdeflate wins goes in runs of 384 KiB, each from an empty window: 0.03 %
            // more bytes than one run a band on the mate-backgrounds set, for threads on
            // its parts.
            .Photo = {.Filter = TPngFilter::Entropy,
                      .Deflater = TBandDeflateWay::Trial,
                      .Level = 6,
                      .LibdeflateLevel = 7,
                      .TrialDivisor = 16,
                      // zlib compresses a photograph's band at two to three times
                      // libdeflate's time, and a win of under 1 % on the band's first
                      // sixteenth often turned into a loss over the whole band: kept only
                      // when it wins by more than 0.75 %, the 30 mate-backgrounds pictures
                      // came out 0.004 % smaller, Blinds 0.08 % larger (still 0.9996 of
                      // Pillow's), and on two cores Blinds saved in 256 ms against 359,
                      // Ubuntu-Mate-Cold in 172 against 228. At 1 % Blinds came out over
                      // Pillow's bytes; at 0.5 % it took 294 ms.
                      .TrialZlibMargin = 0.0075,
                      .BandBytes = size_t{1} << 20,
                      .PartBytes = size_t{128} << 10,
                      .FreshPartBytes = size_t{384} << 10,
                      .HeldPerRawByte = 2},
            // Flat drawings: zlib a row at a time, in large bands. On renders of smooth
            // shading (Silk, Arc-Colors, MATE-Stripes) whose rows filter to long runs, the
            // run-length matcher gives 5 to 7 % fewer bytes than the filtered strategy in
            // half its time; on drawings of repeated shapes (GreenTraditional) 22 % more,
            // so a trial picks per band. Flat drawings compress up to a thousand times, so
            // that each band's start (a new window and code table) weighs, but their load
            // is all zlib copying long matches a byte at a time, a band on each thread:
            // bands of 1 MiB rather than 2 MiB load renders of smooth shading (Silk,
            // Arc-Colors) in 3.2 and 4.7 ms rather than 5.5 and 7.3, for 1 to 2.5 % more
            // bytes (zlib takes their rows one at a time, so they are never held
            // filtered).
            .Artwork =
                {.Filter = TPngFilter::Entropy,
                 .Deflater = TBandDeflateWay::ZlibOrRuns,
                 .Level = 6,
                 .LibdeflateLevel = 0,
                 // Level 6's search, but on to zlib's longest match (258, not
                 // 128) and lazy only behind matches under 8 (not 16): renders
                 // of smooth shading repeat far longer than 128 bytes, and the
                 // first such match is often not the longest. Two cores, against
                 // level 6's own: Waves 239,907 to 238,554 bytes (Pillow's
                 // 239,377), Arc-Colors 212,629 to 208,588 (212,044), Silk -1.3
                 // %, Spring -2.4 %, in the same time (the lazy search's saving
                 // pays for the longer one). Nice 258 alone: the same bytes, but
                 // Arc-Colors and Silk 9 % slower; level 7 (lazy 32, chain 256)
                 // 4 % fewer bytes in 18 to 32 % more time.
                 .ZlibSearch = {.GoodLength = 8, .MaxLazy = 8, .NiceLength = 258, .MaxChain = 128},
                 .TrialDivisor = 8,
                 .BandBytes = size_t{1} << 20,
                 .PartBytes = 0,
                 .FreshPartBytes = 0,
                 .HeldPerRawByte = 2},
            // Photographs and renders stay above a fifth, flat drawings well below. 0.08
            // would save GreenTraditional 2.7 % smaller the photograph's way, but in 1.5 x
            // the time (two cores: 74 to 111 ms; one: 137 to 213), 0.16 Stripes 1.6 %
            // larger the artwork's way.
            .ArtworkBelowRatio = 0.12,
            // Renders of fine texture on gradients compress far better by Sub, which the
            // choice per row misses: Gulp by 18 %, Storm by 8 %. Of the 28 pictures
            // measured only those two pass, at libdeflate's level 1 as at its level 4; the
            // nearest others (Blinds, LadyBird) sample at 0.99, and Sub would cost them
            // bytes.
            .SubBelowRatio = 0.96,
            .SubTrialLevel = 1,
            // Such a picture repeats itself far apart, as a render of stripes does, and a
            // longer search finds it: on Stripes (0.104) zlib level 7 gives 3.5 % fewer
            // bytes, 0.99 of Pillow's instead of 1.03, in about a quarter more time. Of the
            // 28 pictures measured no other photograph samples below 0.13; on those, level
            // 7 takes up to 70 % more time (Garden, Aqua) for 0.2 to 1.6 % fewer bytes, and
            // their time is the tighter target.
            .DeepBelowRatio = 0.12,
            .DeepLevel = 7,
            // A picture mostly of one colour, as a transparent drawing is: at 1 MiB the
            // start of each band (a new window, a block's code table, a flush) cost a 16384
            // x 16384 transparent drawing 5.5 % more bytes than one stream (1,100,018
            // against Pillow's 1,042,311), and such bands load in a few milliseconds
            // whatever their size; 16 MiB bands give 256 in the largest picture.
            .FlatBelowRatio = 0.005,
            .FlatBandBytes = size_t{16} << 20,
            // Half the bytes missed Storm's Sub (8.97 % more bytes), twice as many or 4 or
            // 16 places chose alike on the mate-backgrounds set; neither moved that set's
            // time on two cores beyond what a loaded machine moves it (-4 to +15 %).
            .SampleBands = 8,
            .SampleBytesPerBand = 64 * 1024,
            // zlib's largest hash memory: level 8 gave 0.01 % more bytes on the same set.
            .ZlibMemLevel = 9,
            .ParallelParts = 32,
        },
    // As many threads as fit 30 MiB, at 768 KiB (zlib's and libdeflate's state) and twice
    // its largest part each, so that a save's working memory stays the same on any
    // machine. Measured on 15 cores, against picture + PNG + 32 MiB: at 30 MiB fifteen
    // threads leave a 5 Mpx photograph (Wood) 8 MiB under it and ten an 18 Mpx one
    // (Elephants) 6 MiB; at 26 MiB a 1.8 Mpx one (Dune) got thirteen threads and took 11 %
    // longer. (Before written parts gave their buffers to the next, 28 MiB took Wood over
    // it.)
    .Threads = {.Count = 0, .Max = 0, .Bytes = size_t{30} << 20, .StateBytes = size_t{768} << 10},
};
