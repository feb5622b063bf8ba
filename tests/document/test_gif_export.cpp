// The export: the bytes it reports are the bytes the save writes, whatever the settings; each
// frame's share adds up to the file; dropping frames keeps the running time; "fit under" gives a
// file under the target, saying what it gave up; a raised cancel flag stops the work.

#include "document/composer.h"
#include "document/gif_export.h"
#include "document/open_document.h"

#include "support/corpus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <set>
#include <sstream>

using namespace doc;

namespace {

// A small screen recording: a window with text rows, a cursor moving over it, a caret blinking.
// Appends a frame that covers the screen, shown `delay` hundredths; `transparent`, when 0 or more,
// is the index it leaves unpainted.
void appendWhole(TGIFImage &image, std::vector<uint8_t> px, uint16_t delay, int transparent = -1)
{
    TGIFSubImage frame;
    frame.width = image.header.width;
    frame.height = image.header.height;
    frame.setPixels(std::move(px));
    TGIFGraphicControlExtension *g = frame.addGraphicControl();
    g->delay = delay;
    if (transparent >= 0) {
        g->setTransparent(true);
        g->transparentIndex = uint8_t(transparent);
    }
    image.appendFrame(std::move(frame));
}

TGIFImage recordingLike(int frames = 12)
{
    TGIFImage image;
    const int W = 96, H = 64;
    image.header.width = W;
    image.header.height = H;
    TGIFColorMap map;
    for (int i = 0; i < 16; ++i)
        map.entries.push_back(Rgb{uint8_t(i * 16), uint8_t(255 - i * 12), uint8_t(i * 7)});
    image.header.colorMap = map;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> px(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t v = y < 8 ? 3 : 1;
                if (y >= 12 && y % 6 < 3 && (x * 7 + y * 3) % 11 < 6 && x < 80)
                    v = uint8_t(4 + (x / 9 + y) % 8);
                if (std::abs(x - (10 + f * 6)) < 3 && std::abs(y - (20 + f * 2)) < 3)
                    v = 15;
                if (f % 2 && x == 60 && y >= 40 && y < 48)
                    v = 2;
                px[std::size_t(y) * W + x] = v;
            }
        TGIFSubImage frame;
        frame.width = uint16_t(W);
        frame.height = uint16_t(H);
        frame.setPixels(std::move(px));
        frame.addGraphicControl()->delay = uint16_t(5 + f % 3);
        image.appendFrame(std::move(frame));
    }
    return image;
}

// A longer recording on a larger screen: text typed a character a frame, a cursor moving, a panel
// redrawn now and then. Enough frames that the quick estimate samples them rather than taking all.
// With `hole`, a corner of the title bar that no frame paints.
TGIFImage typingRecording(bool hole = false)
{
    TGIFImage image;
    const int W = 200, H = 150, frames = 90;
    image.header.width = W;
    image.header.height = H;
    for (int i = 0; i < 32; ++i)
        image.header.colorMap.entries.push_back(Rgb{uint8_t(i * 8), uint8_t(200 - i * 5), uint8_t((i * 53) & 255)});
    std::vector<uint8_t> screen(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            screen[std::size_t(y) * W + x] = y < 10 ? 3 : (y % 9 < 5 && (x * 5 + y) % 7 < 4 ? uint8_t(4 + (x / 13) % 6) : 1);
    for (int f = 0; f < frames; ++f) {
        // One more character on the line being typed.
        const int cx = 8 + (f % 30) * 6, cy = 100 + (f / 30) * 12;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 5; ++x)
                screen[std::size_t(cy + y) * W + cx + x] = ((x * 3 + y * (f % 7 + 1)) % 5 < 2) ? uint8_t(10 + f % 4) : 1;
        // Every 15th frame the panel shows another page.
        if (f % 15 == 7)
            for (int y = 20; y < 80; ++y)
                for (int x = 110; x < 190; ++x)
                    screen[std::size_t(y) * W + x] = uint8_t(14 + ((x + y * (f / 15 + 2)) / 3) % 12 + (y % 6 == 0 ? 4 : 0));
        std::vector<uint8_t> px = screen;
        const int mx = 20 + (f * 7) % 150, my = 15 + (f * 3) % 70;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x <= y; ++x)
                px[std::size_t(my + y) * W + mx + x] = 31;
        if (hole)
            for (int y = 0; y < 10; ++y)
                std::fill_n(px.begin() + std::ptrdiff_t(y) * W, 24, uint8_t(0)); // index 0: drawn nowhere else
        appendWhole(image, std::move(px), 6, hole ? 0 : -1);
    }
    return image;
}

std::vector<uint8_t> readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TGIFImage readBack(const std::vector<uint8_t> &bytes)
{
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    TGIFImage image;
    image.LoadFromStream(in);
    return image;
}

uint32_t totalDelay(const TGIFImage &image)
{
    uint32_t sum = 0;
    for (int i = 0; i < image.count(); ++i)
        if (image.frame(i).hasPixels() && image.frame(i).graphicControl())
            sum += image.frame(i).graphicControl()->delay;
    return sum;
}

std::filesystem::path tempFile(const std::string &name)
{
    return std::filesystem::temp_directory_path() / ("movaro-export-" + std::to_string(::getpid()) + "-" + name);
}

// An animation whose every frame has a table of its own, made by `table`, and indices by `index`.
TGIFImage framesWithTables(int W, int H, int frames, const std::function<TGIFColorMap(int)> &table,
                           const std::function<uint8_t(int, int, int)> &index)
{
    TGIFImage image;
    image.header.width = uint16_t(W);
    image.header.height = uint16_t(H);
    for (int f = 0; f < frames; ++f) {
        TGIFSubImage frame;
        frame.width = uint16_t(W);
        frame.height = uint16_t(H);
        frame.setColorMap(table(f));
        std::vector<uint8_t> px(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                px[std::size_t(y) * W + x] = index(x, y, f);
        frame.setPixels(std::move(px));
        frame.addGraphicControl()->delay = 4;
        image.appendFrame(std::move(frame));
    }
    return image;
}

struct Case {
    const char *name;
    ExportSettings settings;
};

const Case kCases[] = {
    {"plain", {0, 0, 256, Dithering::None, 0}},
    {"optimised", {1, 0, 256, Dithering::None, 0}},
    {"level 2", {2, 0, 256, Dithering::None, 0}},
    {"lossy", {2, 80, 256, Dithering::None, 0}},
    {"8 colours plain", {0, 0, 8, Dithering::None, 0}},
    {"16 colours fs", {2, 0, 16, Dithering::FloydSteinberg, 0}},
    {"4 colours ordered lossy", {2, 40, 4, Dithering::Ordered, 0}},
    {"every 3rd dropped", {1, 0, 256, Dithering::None, 3}},
};

// The estimate's tests check the sample, not the machine's speed: given all the time they ask
// for, its jobs are the same however busy the machine running the tests is (bench/export times
// the dialog's budget).
constexpr double kUnhurriedMs = 60'000;

} // namespace

TEST(GifExport, ReportedBytesAreTheSavedFileAndFramesAddUp)
{
    const TGIFImage document = recordingLike();
    Exporter exporter{TGIFImage(document)};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const ExportResult direct = exportCopy(document, c.settings);
        const auto viaCache = exporter.exact(c.settings);
        EXPECT_EQ(direct.bytes, viaCache->bytes);

        const auto path = tempFile("bytes.gif");
        saveExport(*viaCache, path.string());
        EXPECT_EQ(readBytes(path), viaCache->bytes);
        std::filesystem::remove(path);

        const TGIFImage back = readBack(viaCache->bytes);
        ASSERT_EQ(int(viaCache->frameBytes.size()), back.count());
        const std::size_t frames = std::accumulate(viaCache->frameBytes.begin(), viaCache->frameBytes.end(), std::size_t(0));
        // Besides the frames: header, screen, global table and trailer.
        const std::size_t table = back.header.colorMap.empty() ? 0 : 3u << back.header.colorMap.bitSize();
        EXPECT_EQ(viaCache->size(), frames + 13 + table + 1);
        EXPECT_EQ(totalDelay(back), totalDelay(document));
    }
}

TEST(GifExport, FewerColoursAreAtMostThatManyAndKeepThePicture)
{
    const TGIFImage document = recordingLike(3);
    for (int colours : {2, 5, 16}) {
        const TGIFImage back = readBack(exportCopy(document, {0, 0, colours, Dithering::None, 0}).bytes);
        FrameComposer composer(back);
        const Picture p = composer.ComposedFrame(0);
        std::set<uint32_t> seen;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                seen.insert(uint32_t(p.row(y)[3 * x]) << 16 | p.row(y)[3 * x + 1] << 8 | p.row(y)[3 * x + 2]);
        EXPECT_LE(int(seen.size()), colours) << colours;
        EXPECT_GE(int(seen.size()), 2) << colours;
    }
}

TEST(GifExport, DroppingFramesKeepsTheRunningTime)
{
    const TGIFImage document = recordingLike(10);
    for (int n : {2, 3, 7}) {
        const TGIFImage copy = composedCopy(document, 256, Dithering::None, n);
        EXPECT_EQ(copy.count(), 10 - 10 / n) << n;
        EXPECT_EQ(totalDelay(copy), totalDelay(document)) << n;
        // The frame before a dropped one shows for both.
        EXPECT_EQ(copy.frame(n - 2).graphicControl()->delay,
                  document.frame(n - 2).graphicControl()->delay + document.frame(n - 1).graphicControl()->delay)
            << n;
    }
}

TEST(GifExport, FloydSteinbergDithersAgainOnlyWhatChanged)
{
    // Frames of a smooth gradient, which error diffusion dithers all over, with a small square
    // moving over it; then one shifted by a pixel, which changes every pixel (a pan). Once as
    // they are, once with a corner that no frame paints.
    const int W = 64, H = 48, frames = 4;
    constexpr uint8_t kHole = 254; // no pixel of the gradient or the square takes it
    const auto inCorner = [](int x, int y) { return x < 8 && y < 8; };
    for (const bool holes : {false, true}) {
        SCOPED_TRACE(holes ? "with holes" : "painted all over");
        TGIFImage image;
        image.header.width = W;
        image.header.height = H;
        for (int i = 0; i < 256; ++i)
            image.header.colorMap.entries.push_back(Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        for (int f = 0; f < frames; ++f) {
            std::vector<uint8_t> px(std::size_t(W) * H);
            const int shift = f == frames - 1 ? 1 : 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    px[std::size_t(y) * W + x] = holes && inCorner(x, y) ? kHole : uint8_t((x + shift) * 3 + y);
            for (int y = 10; y < 16; ++y)
                for (int x = 8 + f * 10; x < 14 + f * 10; ++x)
                    px[std::size_t(y) * W + x] = 255;
            appendWhole(image, std::move(px), 4, holes ? kHole : -1);
        }
        const TGIFImage copy = composedCopy(image, 8, Dithering::FloydSteinberg, 0);
        ASSERT_EQ(copy.count(), frames);
        // Where neither square is, frame 1 keeps frame 0's indices; inside, it differs.
        const std::vector<uint8_t> &a = copy.frame(0).pixels(), &b = copy.frame(1).pixels();
        std::size_t changedOutside = 0, changedInside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inSquares = y >= 10 && y < 16 && x >= 8 && x < 24;
                const bool differ = a[std::size_t(y) * W + x] != b[std::size_t(y) * W + x];
                (inSquares ? changedInside : changedOutside) += differ;
            }
        EXPECT_EQ(changedOutside, 0u);
        EXPECT_GT(changedInside, 0u);
        // The pan is dithered whole, not from the frame before: it differs far from the square too.
        const std::vector<uint8_t> &c = copy.frame(2).pixels(), &d = copy.frame(3).pixels();
        std::size_t rowsDiffering = 0;
        for (int y = 30; y < H; ++y)
            rowsDiffering += !std::equal(c.begin() + y * W, c.begin() + (y + 1) * W, d.begin() + y * W);
        EXPECT_GT(rowsDiffering, 10u);
        // The holes stay holes in every frame, whether dithered whole or again where it changed,
        // and no other pixel is one.
        const TGIFImage back = readBack(exportCopy(image, {1, 0, 8, Dithering::FloydSteinberg, 0}).bytes);
        FrameComposer source(image), saved(back);
        source.setTrackCoverage(true);
        saved.setTrackCoverage(true);
        for (int i = 0; i < frames; ++i) {
            source.ComposedFrame(i);
            saved.ComposedFrame(i);
            EXPECT_EQ(source.coverage(), saved.coverage()) << "frame " << i;
        }
    }
}

TEST(GifExport, FramesWithHolesClearOnlyWhereTheNextUnpaintsAndKeepThePicture)
{
    // A screen with a hole that stays (the first frame's transparent corner) and a pointer
    // moving; one pointer frame is cleared after it shows, so that the next frame leaves
    // unpainted what it painted.
    TGIFImage image;
    const int W = 48, H = 32;
    image.header.width = W;
    image.header.height = H;
    // Two of the colours drawn near each other: an error spread from the holes' colour would
    // turn one into the other.
    image.header.colorMap.entries = {Rgb{10, 20, 30}, Rgb{24, 30, 44}, Rgb{250, 0, 0}, Rgb{0, 0, 0}};
    auto add = [&](int left, int top, int w, int h, uint8_t value, int disposal) {
        TGIFSubImage frame;
        frame.left = uint16_t(left);
        frame.top = uint16_t(top);
        frame.width = uint16_t(w);
        frame.height = uint16_t(h);
        std::vector<uint8_t> px(std::size_t(w) * h, value);
        if (value == 0)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    px[std::size_t(y) * w + x] = x < 8 && y < 8 ? 3 : uint8_t((x / 3 + y / 2) % 2);
        frame.setPixels(std::move(px));
        TGIFGraphicControlExtension *g = frame.addGraphicControl();
        g->delay = 5;
        g->setTransparent(true);
        g->transparentIndex = 3;
        g->setDisposal(disposal);
        image.appendFrame(std::move(frame));
    };
    add(0, 0, W, H, 0, 1);
    for (int f = 0; f < 6; ++f)
        add(12 + 4 * f, 10, 4, 4, 2, f == 3 ? 2 : 1);

    // At 4 colours the palette holds the three drawn exactly only when the holes' colour, which
    // the file never draws, takes none of its entries. Where the palette holds every colour,
    // error diffusion has no error to spread, unless it takes the holes' colour for one.
    for (const auto &[colours, dither] : {std::pair{8, Dithering::None}, std::pair{4, Dithering::None},
                                          std::pair{8, Dithering::FloydSteinberg}, std::pair{4, Dithering::FloydSteinberg}}) {
        SCOPED_TRACE(::testing::Message() << colours << " colours, dither " << int(dither));
        const TGIFImage back = readBack(exportCopy(image, {1, 0, colours, dither, 0}).bytes);
        ASSERT_EQ(back.count(), image.count());
        FrameComposer source(image), saved(back);
        source.setTrackCoverage(true);
        saved.setTrackCoverage(true);
        int cut = 0;
        for (int i = 0; i < image.count(); ++i) {
            SCOPED_TRACE(i);
            const Picture a = source.ComposedFrame(i), b = saved.ComposedFrame(i);
            ASSERT_EQ(source.coverage(), saved.coverage());
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (source.coverage()[std::size_t(y) * W + x]) {
                        ASSERT_EQ(std::memcmp(a.row(y) + 3 * x, b.row(y) + 3 * x, 3), 0) << x << "," << y;
                    }
                }
            cut += back.frame(i).width < W || back.frame(i).height < H;
        }
        // The frames that keep the one before are cut to what changed.
        EXPECT_GE(cut, 4);
    }
}

TEST(GifExport, TheSampledEstimateOfAChangeIsWithinTwoAndAHalfPercentOfTheFile)
{
    // As the dialog goes: each change is estimated from the sample and the exact sizes known,
    // then exported exactly. The estimate never exports the whole animation.
    Exporter exporter(typingRecording());
    exporter.setEstimateTime(kUnhurriedMs);
    exporter.exact(ExportSettings{});
    // On this small screen, whose frames are mostly a few pixels and their overhead, within 2.5 %.
    const ExportSettings changes[] = {
        {2, 40, 256, Dithering::None, 0},  {2, 80, 256, Dithering::None, 0},    {2, 80, 64, Dithering::None, 0},
        {2, 80, 16, Dithering::None, 0},   {2, 80, 16, Dithering::Ordered, 0}, {2, 0, 16, Dithering::Ordered, 0},
        {2, 0, 16, Dithering::FloydSteinberg, 0},
        // Dropping frames: the stretches the frames dropped leave, beside the same stretches kept whole.
        {2, 0, 16, Dithering::Ordered, 2}, {2, 0, 16, Dithering::Ordered, 3}, {2, 0, 16, Dithering::FloydSteinberg, 3},
    };
    for (const ExportSettings &s : changes) {
        SCOPED_TRACE(::testing::Message() << "level " << s.level << ", lossy " << s.lossy << ", " << s.colours << " colours, dither "
                                         << int(s.dither) << ", dropping 1 in " << s.dropEvery);
        const double estimate = double(exporter.sampledEstimate(s));
        const double exact = double(exporter.exact(s)->size());
        EXPECT_NEAR(estimate, exact, 0.025 * exact);
    }
    // A corner no frame paints: Floyd–Steinberg still dithers again only what changed, in the
    // sample's pieces as in the file.
    Exporter holed(typingRecording(true));
    holed.setEstimateTime(kUnhurriedMs);
    holed.exact(ExportSettings{});
    for (const ExportSettings &s : {ExportSettings{2, 0, 16, Dithering::None, 0}, ExportSettings{2, 0, 16, Dithering::FloydSteinberg, 0},
                                    ExportSettings{2, 80, 8, Dithering::FloydSteinberg, 0}, ExportSettings{1, 0, 8, Dithering::FloydSteinberg, 0}}) {
        SCOPED_TRACE(::testing::Message() << "with a hole: level " << s.level << ", lossy " << s.lossy << ", " << s.colours
                                         << " colours, dither " << int(s.dither));
        const double estimate = double(holed.sampledEstimate(s));
        const double exact = double(holed.exact(s)->size());
        EXPECT_NEAR(estimate, exact, 0.025 * exact);
    }
}

TEST(GifExport, TheSampledEstimateOfDroppedFramesScalesEachStretchByJobsOfItsKind)
{
    // A panel redrawn in one frame of three and a counter redrawn in the other two, in the same
    // place. Dropping every 3rd frame, a stretch that loses a frame loses a counter (about half
    // of what the whole file spends on it); the others stay as they were, and cost as much as two
    // counters: only the frames dropped tell the two apart. Even the fewest jobs, four of the
    // spread, must not lend one kind's change to the other.
    TGIFImage image;
    const int W = 240, H = 160, frames = 60;
    image.header.width = W;
    image.header.height = H;
    for (int i = 0; i < 64; ++i)
        image.header.colorMap.entries.push_back(Rgb{uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t((i * 41) & 255)});
    std::vector<uint8_t> screen(std::size_t(W) * H, 1);
    const auto noise = [](unsigned x, unsigned y, unsigned f) { return uint8_t(2 + ((x * 73856093u) ^ (y * 19349663u) ^ (f * 83492791u)) % 61u); };
    for (int f = 0; f < frames; ++f) {
        if (f % 3 == 1) {
            const int px = 10 + (f * 37) % 160, py = 10 + (f * 23) % 100;
            for (int y = py; y < py + 40; ++y)
                for (int x = px; x < px + 60; ++x)
                    screen[std::size_t(y) * W + x] = noise(x, y, f);
        } else {
            for (int y = 110; y < 150; ++y)
                for (int x = 170; x < 230; ++x)
                    screen[std::size_t(y) * W + x] = noise(x, y, f) / 2 + 2;
        }
        TGIFSubImage frame;
        frame.width = uint16_t(W);
        frame.height = uint16_t(H);
        frame.setPixels(std::vector<uint8_t>(screen));
        frame.addGraphicControl()->delay = 5;
        image.appendFrame(std::move(frame));
    }
    for (const double ms : {0.0, kUnhurriedMs}) {
        SCOPED_TRACE(::testing::Message() << "time " << ms << " ms");
        // The whole file known first, as the dialog opens.
        Exporter again{TGIFImage(image)};
        again.setEstimateTime(kUnhurriedMs);
        again.sampledEstimate(ExportSettings{});
        again.exact(ExportSettings{});
        again.setEstimateTime(ms);
        const ExportSettings dropThird{2, 0, 256, Dithering::None, 3};
        const double estimate = double(again.sampledEstimate(dropThird));
        const double exact = double(exportCopy(again.document(), dropThird).size());
        EXPECT_NEAR(estimate, exact, 0.02 * exact);
    }
}

TEST(GifExport, TheSampledEstimateOfTheOptimisedSaveCodesPiecesAsTheWholeFile)
{
    // A pointer crossing a picture of 32 colours: each frame changes a few pixels of a few
    // colours, which the optimised save codes with the file's table of 32 and a transparent one.
    TGIFImage image;
    const int W = 160, H = 120;
    image.header.width = W;
    image.header.height = H;
    for (int i = 0; i < 32; ++i)
        image.header.colorMap.entries.push_back(Rgb{uint8_t(i * 8), uint8_t(255 - i * 6), uint8_t((i * 37) & 255)});
    for (int f = 0; f < 60; ++f) {
        std::vector<uint8_t> px(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                px[std::size_t(y) * W + x] = uint8_t((x / 10 + (y / 15) * 3) % 31);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x <= y; ++x)
                px[std::size_t(20 + f + y) * W + 10 + 2 * f + x] = 31;
        TGIFSubImage frame;
        frame.width = uint16_t(W);
        frame.height = uint16_t(H);
        frame.setPixels(std::move(px));
        frame.addGraphicControl()->delay = 4;
        image.appendFrame(std::move(frame));
    }
    // No file known yet: the sample alone, extrapolated.
    Exporter exporter(std::move(image));
    exporter.setEstimateTime(kUnhurriedMs);
    const ExportSettings level1{1, 0, 32, Dithering::None, 0};
    const double estimate = double(exporter.sampledEstimate(level1));
    const double exact = double(exporter.exact(level1)->size());
    EXPECT_NEAR(estimate, exact, 0.02 * exact);
}

TEST(GifExport, TheSampledEstimateHoldsAFrameThatChangesAFewPixelsFarApart)
{
    // A pointer crossing a plain window with a few rows of text, a panel redrawn four times, and
    // one frame that changes two marks in opposite corners: the optimised save writes its changed
    // box, the whole screen, in long transparent runs that cost some 19 times a frame of the
    // pointer, which changes as many pixels close together. The sample's spread does not hold it.
    TGIFImage image;
    const int W = 640, H = 400, frames = 60, marks = 43;
    image.header.width = W;
    image.header.height = H;
    for (int i = 0; i < 32; ++i)
        image.header.colorMap.entries.push_back(Rgb{uint8_t(i * 8), uint8_t(255 - i * 6), uint8_t((i * 37) & 255)});
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> px(std::size_t(W) * H, 1);
        for (int y = 12; y < 60; ++y)
            for (int x = 20; x < 600 && y % 12 < 8; ++x)
                px[std::size_t(y) * W + x] = uint8_t((x * 7 + y * 3) % 11 < 5 ? 2 + (x / 9 + y) % 6 : 1);
        for (int y = 140; y < 180 && f >= 10; ++y)
            for (int x = 300; x < 340; ++x)
                px[std::size_t(y) * W + x] = uint8_t(8 + (x * 3 + y * 5 + (std::min(f, 49) / 10) * 7) % 20);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x <= y; ++x)
                px[std::size_t(100 + f + y) * W + 100 + 4 * f + x] = 31;
        if (f >= marks)
            for (const auto &[mx, my] : {std::pair{2, 2}, std::pair{W - 4, H - 4}})
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 2; ++x)
                        px[std::size_t(my + y) * W + mx + x] = 30;
        TGIFSubImage frame;
        frame.width = uint16_t(W);
        frame.height = uint16_t(H);
        frame.setPixels(std::move(px));
        frame.addGraphicControl()->delay = 4;
        image.appendFrame(std::move(frame));
    }
    // No file known yet: the sample alone, extrapolated.
    Exporter exporter(std::move(image));
    exporter.setEstimateTime(kUnhurriedMs);
    const ExportSettings level1{1, 0, 256, Dithering::None, 0};
    const double estimate = double(exporter.sampledEstimate(level1));
    const double exact = double(exporter.exact(level1)->size());
    EXPECT_NEAR(estimate, exact, 0.01 * exact);
}

TEST(GifExport, TheSampledEstimateOfLevel2HoldsAFrameThatTheDisposalBeforeItUndoes)
{
    // A pointer crossing a window whose panel is redrawn now and then; once, a sidebar opens,
    // then a hover shades a large area a little and lights two dots in opposite corners, the frame
    // after puts both back and lights a badge, the next a button beside it. In all its colours,
    // level 2 gives the hover's frame the disposal that puts back what showed before it, and the
    // two frames after draw little. In fewer colours the shade is gone: the frame after keeps the
    // hover and clears the dots in a box across the screen, and takes the disposal that puts them
    // back, so that the next clears them again. What the file of all colours pays for these
    // frames says nothing of what they cost there; a job of a frame and the one before cannot
    // show it either.
    TGIFImage image;
    const int W = 320, H = 200, frames = 40, hover = 25;
    image.header.width = W;
    image.header.height = H;
    image.header.colorMap.entries = {Rgb{200, 200, 200}, Rgb{203, 200, 200}};
    for (int i = 2; i < 32; ++i)
        image.header.colorMap.entries.push_back(Rgb{uint8_t(i * 8), uint8_t(255 - i * 6), uint8_t((i * 37) & 255)});
    const auto fill = [W](std::vector<uint8_t> &px, int x0, int y0, int w, int h, const std::function<uint8_t(int, int)> &index) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                px[std::size_t(y) * W + x] = index(x, y);
    };
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> px(std::size_t(W) * H, 0);
        for (int y = 12; y < 60; ++y)
            for (int x = 20; x < 300 && y % 12 < 8; ++x)
                px[std::size_t(y) * W + x] = uint8_t((x * 7 + y * 3) % 11 < 5 ? 2 + (x / 9 + y) % 6 : 0);
        const int page = f / 7;
        fill(px, 20, 70, 110, 70, [page](int x, int y) { return uint8_t(8 + (x * 3 + y * 5 + page * 7) % 20); });
        fill(px, 10 + 6 * f, 180, 6, 6, [](int, int) { return uint8_t(31); });
        if (f >= hover - 1)
            fill(px, 140, 20, 24, 120, [](int x, int y) { return uint8_t(2 + (x * 5 + y * 3) % 20); });
        if (f == hover)
            fill(px, 170, 70, 100, 60, [](int, int) { return uint8_t(1); });
        if (f == hover) {
            fill(px, 2, 2, 2, 2, [](int, int) { return uint8_t(30); });
            fill(px, W - 4, H - 4, 2, 2, [](int, int) { return uint8_t(30); });
        }
        if (f >= hover)
            fill(px, 200, 150, 10, 10, [](int, int) { return uint8_t(29); });
        if (f == hover + 1)
            fill(px, 214, 150, 10, 10, [](int, int) { return uint8_t(28); });
        appendWhole(image, std::move(px), 4);
    }
    Exporter exporter(std::move(image));
    exporter.setEstimateTime(kUnhurriedMs);
    exporter.exact(ExportSettings{2, 0, 256, Dithering::None, 0});
    // Dropping every 5th frame drops the sidebar's: the hover's frame comes after one without
    // the sidebar, and putting that back would take the sidebar away. There too, the frame after
    // the hover draws all it clears.
    for (const ExportSettings &s : {ExportSettings{2, 0, 16, Dithering::None, 0}, ExportSettings{2, 0, 8, Dithering::None, 0},
                                    ExportSettings{2, 0, 4, Dithering::None, 0}, ExportSettings{2, 40, 8, Dithering::Ordered, 0},
                                    ExportSettings{2, 0, 256, Dithering::None, 5}}) {
        SCOPED_TRACE(::testing::Message() << "lossy " << s.lossy << ", " << s.colours << " colours, dither " << int(s.dither)
                                         << ", dropping 1 in " << s.dropEvery);
        const double estimate = double(exporter.sampledEstimate(s));
        const double exact = double(exporter.exact(s)->size());
        EXPECT_NEAR(estimate, exact, 0.01 * exact);
    }
}

TEST(GifExport, TheSampledEstimateOfFewerColoursHoldsBesideAFileOfFramesWithTablesOfTheirOwn)
{
    // A background of 32 colours and a pointer drawn each frame in 32 colours of its own, each
    // frame with its table: the file of every colour needs a table for most frames, while one
    // palette of fewer colours serves the whole file.
    TGIFImage image = framesWithTables(
        160, 120, 40,
        [](int f) {
            TGIFColorMap table;
            for (int i = 0; i < 32; ++i)
                table.entries.push_back(Rgb{uint8_t(i * 8), uint8_t(200 - i * 5), uint8_t((i * 53) & 255)});
            for (int i = 0; i < 32; ++i)
                table.entries.push_back(Rgb{uint8_t(f * 6), uint8_t(i * 8), uint8_t(128 + i)});
            return table;
        },
        [](int x, int y, int f) {
            const int dx = x - (10 + 3 * f), dy = y - (20 + 2 * f);
            if (dy >= 0 && dy < 8 && dx >= 0 && dx <= dy)
                return uint8_t(32 + (dx * 8 + dy) % 32);
            return uint8_t((x / 10 + (y / 15) * 3) % 32);
        });
    Exporter exporter(std::move(image));
    exporter.setEstimateTime(kUnhurriedMs);
    exporter.exact(ExportSettings{});
    // Its frames are a few dozen bytes, a few of which the sample misses: within 5 %.
    const ExportSettings fewer{2, 0, 32, Dithering::None, 0};
    const double estimate = double(exporter.sampledEstimate(fewer));
    const double exact = double(exporter.exact(fewer)->size());
    EXPECT_NEAR(estimate, exact, 0.05 * exact);
}

TEST(GifExport, TheSampledEstimateOfFramesThatKeepTablesOfTheirOwnCountsTheirTables)
{
    // A film whose every frame has a table of 256 colours of its own (the colours drift from frame
    // to frame), thousands in all: the file keeps each frame's table, which a sample mapped onto
    // one palette would leave out.
    TGIFImage image = framesWithTables(
        200, 150, 40,
        [](int f) {
            TGIFColorMap table;
            for (int i = 0; i < 256; ++i)
                table.entries.push_back(Rgb{uint8_t(i), uint8_t((i + f * 5) & 255), uint8_t(255 - i)});
            return table;
        },
        [](int x, int y, int f) { return uint8_t((x + y + ((x / 7 + y / 5 + f) % 3) * 40) & 255); });
    Exporter exporter(std::move(image));
    exporter.setEstimateTime(kUnhurriedMs);
    // No file known yet, as when the dialog opens.
    const double estimate = double(exporter.sampledEstimate(ExportSettings{}));
    const double exact = double(exporter.exact(ExportSettings{})->size());
    EXPECT_NEAR(estimate, exact, 0.05 * exact);
}

TEST(GifExport, ARaisedCancelFlagStopsTheWork)
{
    const TGIFImage document = recordingLike();
    std::atomic<bool> cancel{true};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(exportCopy(document, c.settings, &cancel), ExportCancelled);
    }
    Exporter exporter{TGIFImage(document)};
    EXPECT_THROW(exporter.exact({2, 0, 16, Dithering::FloydSteinberg, 0}, &cancel), ExportCancelled);
    // Nothing half-made was kept: the same settings then give the whole file.
    cancel = false;
    EXPECT_EQ(exporter.exact({2, 0, 16, Dithering::FloydSteinberg, 0}, &cancel)->bytes,
              exportCopy(document, {2, 0, 16, Dithering::FloydSteinberg, 0}).bytes);
}

TEST(GifExport, FitUnderGivesAFileUnderTheTarget)
{
    REQUIRE_CORPUS();
    const auto path = testsupport::corpusPath("blink-images/resources/quicksort.gif");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    Exporter exporter(openForEditing(path.string()));
    const ExportSettings start{2, 0, 256, Dithering::None, 0};
    const std::size_t lossless = exporter.exact(start)->size();

    // A little less takes some lossiness; a third, fewer colours too; a sixth, fewer frames as well.
    for (const double fraction : {0.95, 0.3, 0.18}) {
        SCOPED_TRACE(fraction);
        const auto target = std::size_t(double(lossless) * fraction);
        const FitResult fit = exporter.fitUnder(start, target);
        ASSERT_TRUE(fit.met);
        EXPECT_LE(fit.size, target);
        const auto result = exporter.exact(fit.settings);
        EXPECT_EQ(result->size(), fit.size);
        const auto saved = tempFile("fit.gif");
        saveExport(*result, saved.string());
        EXPECT_LE(std::filesystem::file_size(saved), target);
        std::filesystem::remove(saved);
        EXPECT_TRUE(fit.settings.lossy > 0 || fit.settings.colours < 256 || fit.settings.dropEvery);
        EXPECT_EQ(fit.settings.colours < 256, fraction < 0.5);
        EXPECT_EQ(fit.settings.dropEvery != 0, fraction < 0.2);
        EXPECT_EQ(fit.framesKept, fit.settings.dropEvery ? fit.framesBefore - fit.framesBefore / fit.settings.dropEvery
                                                          : fit.framesBefore);
    }

    const FitResult impossible = exporter.fitUnder(start, 200);
    EXPECT_FALSE(impossible.met);
    EXPECT_GT(impossible.size, 200u);
    EXPECT_EQ(impossible.size, exporter.exact(impossible.settings)->size());
}
