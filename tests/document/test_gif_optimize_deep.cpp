// The deeper optimisation: every GIF of the corpus that opens shows the same pictures for the same
// times after it, read back from the bytes it writes, and its colours where this editor hides the
// first frame's transparent colour; lossy output keeps what is painted and when; the plain
// optimiser writes indices beyond their table as the black they show; what the optimiser and the
// export write opens in this editor with every pixel and every hole.

#include "document/composer.h"
#include "document/gif_export.h"
#include "document/gif_optimize.h"
#include "document/gif_optimize_deep.h"
#include "document/gif_reader.h"
#include "document/open_document.h"

#include "support/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace doc;

namespace {

constexpr uint32_t kUnpainted = 0x1000000u;

/** One picture as shown (colour where painted, kUnpainted elsewhere) and how long it shows. */
struct Shown {
    std::vector<uint32_t> pixels;
    uint32_t delay = 0;
    friend bool operator==(const Shown &, const Shown &) = default;
    friend void PrintTo(const Shown &s, std::ostream *os)
    {
        *os << "delay " << s.delay << ":";
        for (std::size_t i = 0; i < s.pixels.size() && i < 64; ++i)
            *os << ' ' << std::hex << s.pixels[i] << std::dec;
    }
};

/** The pictures in order, a picture that repeats the one before folded into it with its delay. */
std::vector<Shown> timeline(const TGIFImage &image)
{
    FrameComposer composer(image);
    composer.setTrackCoverage(true);
    std::vector<const TGIFSubImage *> sources;
    for (int i = 0; i < image.count(); ++i)
        if (image.frame(i).hasPixels() && image.frame(i).pixelsCoverFrame())
            sources.push_back(&image.frame(i));
    std::vector<Shown> out;
    for (int k = 0; k < composer.count(); ++k) {
        const Picture p = composer.ComposedFrame(k);
        Shown s;
        s.pixels.resize(std::size_t(composer.width()) * composer.height());
        for (int y = 0; y < composer.height(); ++y)
            for (int x = 0; x < composer.width(); ++x) {
                const std::size_t i = std::size_t(y) * composer.width() + x;
                const uint8_t *c = p.row(y) + 3 * x;
                s.pixels[i] = composer.coverage()[i] ? uint32_t(c[0]) << 16 | c[1] << 8 | c[2] : kUnpainted;
            }
        const auto *g = sources[std::size_t(k)]->graphicControl();
        s.delay = g ? g->delay : 0;
        if (!out.empty() && out.back().pixels == s.pixels)
            out.back().delay += s.delay;
        else
            out.push_back(std::move(s));
    }
    return out;
}

TGIFImage readBack(const TGIFImage &image)
{
    std::ostringstream stream;
    image.SaveToStream(stream);
    const std::string bytes = stream.str();
    TGIFImage back;
    loadFromBytes(back, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return back;
}

std::size_t sizeOf(const TGIFImage &image)
{
    std::ostringstream stream;
    image.SaveToStream(stream);
    return stream.str().size();
}

std::string bytesOf(const TGIFImage &image)
{
    std::ostringstream stream;
    image.SaveToStream(stream);
    return stream.str();
}

/** Adds a picture to a timeline, folded into the one before when it repeats it. */
void fold(std::vector<Shown> &out, Shown s)
{
    if (!out.empty() && out.back().pixels == s.pixels)
        out.back().delay += s.delay;
    else
        out.push_back(std::move(s));
}

/**
 * The pictures as the frames command and every caller of ComposedFrame see them: a pixel of the
 * designated transparent colour (the first frame's) shows nothing, whether painted or not.
 */
std::vector<Shown> keyedTimeline(const TGIFImage &image)
{
    FrameComposer composer(image);
    std::vector<Shown> out;
    int k = 0;
    for (int i = 0; i < image.count(); ++i) {
        if (!image.frame(i).hasPixels() || !image.frame(i).pixelsCoverFrame())
            continue;
        const Picture p = composer.ComposedFrame(k++);
        const std::optional<Rgb> key = p.designatedTransparentColor();
        Shown s;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const uint8_t *c = p.row(y) + 3 * x;
                s.pixels.push_back(key && *key == Rgb{c[0], c[1], c[2]} ? kUnpainted : uint32_t(c[0]) << 16 | c[1] << 8 | c[2]);
            }
        const auto *g = image.frame(i).graphicControl();
        s.delay = g ? g->delay : 0;
        fold(out, std::move(s));
    }
    return out;
}

/**
 * The pictures of a file once this editor has opened it: every frame its whole picture, with
 * nothing shown where it is transparent.
 */
std::vector<Shown> openedTimeline(const std::string &bytes)
{
    const auto path = std::filesystem::path(testing::TempDir()) / ("reopened-" + std::to_string(::getpid()) + ".gif");
    {
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }
    const TGIFImage opened = openForEditing(path.string());
    std::filesystem::remove(path);
    std::vector<Shown> out;
    for (int i = 0; i < opened.count(); ++i) {
        const Picture &p = opened.picture(i);
        const TGIFSubImage &f = opened.frame(i);
        const int t = f.transparent() ? f.graphicControl()->transparentIndex : -1;
        Shown s;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const uint8_t v = p.row(y)[x];
                const Rgb c = p.palette()[v];
                s.pixels.push_back(v == t ? kUnpainted : uint32_t(c.r) << 16 | c.g << 8 | c.b);
            }
        s.delay = f.graphicControl() ? f.graphicControl()->delay : 0;
        fold(out, std::move(s));
    }
    return out;
}

/** A frame over the whole screen drawing `indices` from `table`, transparent on `transparent` (-1: none). */
TGIFSubImage wholeFrame(int w, int h, const std::vector<Rgb> &table, std::vector<uint8_t> indices, int transparent)
{
    TGIFSubImage f;
    f.width = uint16_t(w);
    f.height = uint16_t(h);
    TGIFColorMap map;
    map.entries = table;
    f.setColorMap(map);
    f.setPixels(std::move(indices));
    TGIFGraphicControlExtension *g = f.addGraphicControl();
    g->delay = 10;
    if (transparent >= 0) {
        g->setTransparent(true);
        g->transparentIndex = uint8_t(transparent);
    }
    return f;
}

} // namespace

TEST(GifOptimizeDeep, EveryCorpusAnimationShowsTheSameAfterwards)
{
    REQUIRE_CORPUS();
    int checked = 0;
    std::size_t plainBytes = 0, deepBytes = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(testsupport::corpusDir())) {
        if (entry.path().extension() != ".gif" || entry.file_size() > (4u << 20))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        TGIFImage image;
        try {
            loadFromBytes(image, bytes.data(), bytes.size());
        } catch (const std::exception &) {
            continue; // what does not open has nothing to show
        }
        const std::size_t area = std::size_t(image.header.width) * image.header.height;
        if (image.empty() || area == 0 || area * std::size_t(image.count()) > (40u << 20))
            continue;
        SCOPED_TRACE(entry.path().string());
        std::vector<Shown> expected;
        try {
            expected = timeline(image);
        } catch (const std::exception &) {
            continue; // a screen the composer refuses
        }
        const TGIFImage deep = deepOptimizedCopy(image);
        std::vector<Shown> got;
        const TGIFImage back = readBack(deep);
        ASSERT_NO_THROW(got = timeline(back));
        ASSERT_TRUE(got == expected);
        // This editor hides the first frame's transparent colour wherever it shows: a file that
        // opens with every pixel and hole (no painted pixel of that colour, a transparent first
        // frame where there are holes) still does.
        if (keyedTimeline(image) == expected) {
            ASSERT_TRUE(keyedTimeline(back) == expected);
        }
        // The same, opened in this editor, where the file opens with every pixel and hole.
        bool opensWhole = false;
        try {
            opensWhole = openedTimeline(std::string(bytes.begin(), bytes.end())) == expected;
        } catch (const std::exception &) {
        }
        if (opensWhole) {
            ASSERT_TRUE(openedTimeline(bytesOf(deep)) == expected);
        }
        ++checked;
        ASSERT_NO_THROW(plainBytes += sizeOf(optimizedCopy(image)));
        deepBytes += sizeOf(deep);
    }
    EXPECT_GT(checked, 200);
    EXPECT_LT(deepBytes, plainBytes);
}

TEST(GifOptimizeDeep, RepeatsJoinTheirDelaysAndClearedAreasStayClear)
{
    // Frame 1 repeats frame 0; frame 2 restores its rectangle to nothing after showing, so the
    // screen is empty again for frame 3, which paints a corner only.
    TGIFImage image;
    image.header.width = 4;
    image.header.height = 3;
    auto add = [&](int left, int top, int w, int h, uint8_t index, int disposal, uint16_t delay) {
        TGIFSubImage f;
        f.left = uint16_t(left);
        f.top = uint16_t(top);
        f.width = uint16_t(w);
        f.height = uint16_t(h);
        TGIFColorMap map;
        map.entries = {{255, 0, 0}, {0, 0, 255}};
        f.setColorMap(map);
        f.setPixels(std::vector<uint8_t>(std::size_t(w) * h, index));
        TGIFGraphicControlExtension *g = f.addGraphicControl();
        g->setDisposal(disposal);
        g->delay = delay;
        image.appendFrame(std::move(f));
    };
    add(0, 0, 4, 3, 0, 1, 10);
    add(0, 0, 4, 3, 0, 1, 20);
    add(0, 0, 4, 3, 1, 2, 30);
    add(0, 0, 1, 1, 0, 1, 40);
    const TGIFImage deep = readBack(deepOptimizedCopy(image));
    const std::vector<Shown> shown = timeline(deep);
    EXPECT_EQ(shown, timeline(image));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].delay, 30u);
    EXPECT_EQ(shown[2].pixels[1], kUnpainted);
    EXPECT_EQ(deep.count(), 3);
}

TEST(GifOptimizeDeep, FramesWhoseColoursFitShareTheGlobalTableWhenTheAnimationHasMore)
{
    // Frame 0 draws 256 colours, more than a global table holds beside a transparent index;
    // the frames after draw a few of them, each a different picture.
    TGIFImage image;
    image.header.width = 16;
    image.header.height = 16;
    std::vector<Rgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back(Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    auto add = [&](std::vector<uint8_t> pixels) {
        TGIFSubImage f;
        f.width = 16;
        f.height = 16;
        TGIFColorMap map;
        map.entries = ramp;
        f.setColorMap(map);
        f.setPixels(std::move(pixels));
        f.addGraphicControl()->delay = 10;
        image.appendFrame(std::move(f));
    };
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[std::size_t(i)] = uint8_t(i);
    add(all);
    for (int k = 1; k <= 3; ++k) {
        std::vector<uint8_t> few(256);
        for (std::size_t i = 0; i < few.size(); ++i)
            few[i] = uint8_t((i / std::size_t(k * 3) + std::size_t(k)) % 4 * 40);
        add(few);
    }

    const TGIFImage deep = readBack(deepOptimizedCopy(image));
    EXPECT_EQ(timeline(deep), timeline(image));
    ASSERT_EQ(deep.count(), 4);
    EXPECT_FALSE(deep.frame(0).colorMap().empty());
    for (int k = 1; k < 4; ++k)
        EXPECT_TRUE(deep.frame(k).colorMap().empty()) << "frame " << k << " carries its own table";
    // Only the entries those frames reach are written.
    EXPECT_GE(deep.header.colorMap.count(), 4);
    EXPECT_LE(deep.header.colorMap.count(), 8);
}

TEST(GifOptimizeDeep, FramesKeepTheCodesTheyWereReadFromWhenTheseAreShorter)
{
    // This recording was written by a lossy encoder: its strings are split where a greedy
    // encoder would not split them, and its codes are shorter than a greedy encoding of the same
    // pixels. Frames over the same rectangle as in the file need be no larger than they were.
    REQUIRE_CORPUS();
    const auto path = testsupport::corpusPath("blink-images/resources/count-down-color-test.gif");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    TGIFImage image;
    loadFromFile(image, path.string());
    const TGIFImage deep = deepOptimizedCopy(image);
    ASSERT_EQ(deep.count(), image.count());
    int compared = 0;
    for (int k = 0; k < image.count(); ++k) {
        const TGIFSubImage &in = image.frame(k), &out = deep.frame(k);
        const auto before = in.pixelCodes();
        if (!before || in.left != out.left || in.top != out.top || in.width != out.width || in.height != out.height)
            continue;
        EXPECT_LE(out.pixelCodes()->codeBytes(), before->codeBytes()) << "frame " << k;
        ++compared;
    }
    EXPECT_GE(compared, 3);
    EXPECT_EQ(timeline(readBack(deep)), timeline(image));
}

TEST(GifOptimizeDeep, LargeFramesWriteUnchangedPixelsTheCheaperWay)
{
    // Two 320 x 240 frames of noise over 128 colours; the second keeps some pixels of the first.
    // Scattered single pixels are cheaper as their colour (a transparent index would take an
    // eighth bit a code); a large unchanged block is cheaper transparent.
    struct Case {
        const char *name;
        bool (*kept)(int x, int y);
        bool transparent;
        int codeSize;
    };
    const Case cases[] = {
        {"scattered", [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; }, false, 7},
        {"block", [](int x, int y) { return x >= 80 && x < 240 && y >= 60 && y < 180; }, true, 8},
    };
    constexpr int W = 320, H = 240;
    std::vector<Rgb> table;
    for (int i = 0; i < 128; ++i)
        table.push_back(Rgb{uint8_t(i * 2), uint8_t(255 - i), uint8_t(i * 37)});
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t((seed >> 16) & 127);
    };
    std::vector<uint8_t> first(std::size_t(W) * H);
    for (uint8_t &v : first)
        v = noise();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        image.header.width = W;
        image.header.height = H;
        std::vector<uint8_t> second = first;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (!c.kept(x, y))
                    second[std::size_t(y) * W + x] = uint8_t((first[std::size_t(y) * W + x] + 1 + noise() % 127) % 128);
        for (std::vector<uint8_t> *pixels : {&first, &second}) {
            TGIFSubImage f;
            f.width = W;
            f.height = H;
            TGIFColorMap map;
            map.entries = table;
            f.setColorMap(map);
            f.setPixels(*pixels);
            f.addGraphicControl()->delay = 10;
            image.appendFrame(std::move(f));
        }
        const TGIFImage deep = readBack(deepOptimizedCopy(image));
        EXPECT_EQ(timeline(deep), timeline(image));
        ASSERT_EQ(deep.count(), 2);
        EXPECT_EQ(deep.frame(1).transparent(), c.transparent);
        ASSERT_TRUE(deep.frame(1).pixelCodes());
        EXPECT_EQ(deep.frame(1).pixelCodes()->minCodeSize, c.codeSize);
    }
}

TEST(GifOptimizeDeep, LossyKeepsWhatIsPaintedAndWhen)
{
    REQUIRE_CORPUS();
    for (const char *name : {"wuffs/test/data/muybridge.gif", "blink-images/resources/count-down-color-test.gif"}) {
        SCOPED_TRACE(name);
        TGIFImage image;
        const auto path = testsupport::corpusPath(name);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path << " missing";
        loadFromFile(image, path.string());
        const std::vector<Shown> exact = timeline(image);
        const TGIFImage lossy = deepOptimizedCopy(image, DeepOptions{80});
        const std::vector<Shown> shown = timeline(readBack(lossy));
        ASSERT_EQ(shown.size(), exact.size());
        double error = 0;
        std::size_t pixels = 0;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(shown[k].delay, exact[k].delay);
            for (std::size_t i = 0; i < shown[k].pixels.size(); ++i) {
                const uint32_t a = exact[k].pixels[i], b = shown[k].pixels[i];
                ASSERT_EQ(a == kUnpainted, b == kUnpainted);
                if (a == kUnpainted)
                    continue;
                for (int s = 0; s < 24; s += 8) {
                    const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
                    error += d * d;
                }
                ++pixels;
            }
        }
        EXPECT_LT(error / double(pixels * 3), 100.0) << "mean squared error a channel";
        EXPECT_LT(sizeOf(lossy), sizeOf(deepOptimizedCopy(image)));
    }
}

TEST(GifOptimizeDeep, PlainFramesAreExactAndTheFramesAfterThemUnchanged)
{
    // The export's estimate writes the frame a measured frame is drawn on without the lossy
    // search: that frame shows exactly, and what follows is written byte for byte as before.
    REQUIRE_CORPUS();
    TGIFImage image;
    const auto path = testsupport::corpusPath("wuffs/test/data/muybridge.gif");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    loadFromFile(image, path.string());
    const std::vector<Shown> exact = timeline(image);
    const std::string lossy = bytesOf(deepOptimizedCopy(image, DeepOptions{80}));
    for (const int plain : {1, 3}) {
        SCOPED_TRACE(plain);
        DeepOptions options{80};
        options.plainFrames = plain;
        const TGIFImage copy = deepOptimizedCopy(image, options);
        const std::vector<Shown> shown = timeline(readBack(copy));
        ASSERT_EQ(shown.size(), exact.size());
        for (int k = 0; k < plain; ++k)
            EXPECT_EQ(shown[std::size_t(k)], exact[std::size_t(k)]) << k;
        EXPECT_NE(shown[std::size_t(plain)], exact[std::size_t(plain)]) << "the frames after are lossy";
        // The files differ only in the plain frames: their tails are the same bytes.
        const std::string bytes = bytesOf(copy);
        const std::vector<std::size_t> a = gifFrameBytes({bytes.begin(), bytes.end()}), b = gifFrameBytes({lossy.begin(), lossy.end()});
        ASSERT_EQ(a.size(), b.size());
        std::size_t tail = 1; // the trailer
        for (std::size_t k = std::size_t(plain); k < a.size(); ++k)
            tail += a[k];
        ASSERT_LT(tail, bytes.size());
        EXPECT_EQ(bytes.substr(bytes.size() - tail), lossy.substr(lossy.size() - tail));
        EXPECT_GT(bytes.size(), lossy.size());
    }
}

TEST(GifOptimize, IndicesBeyondTheirTableAreWrittenAsTheyShow)
{
    REQUIRE_CORPUS();
    // Stray indices in a short table, a frame with no table at all, an empty global table.
    for (const char *name : {"gif-test-suite/invalid-colors.gif", "pillow/Tests/images/no_palette.gif",
                             "wuffs/test/data/artificial-gif/empty-palette.gif"}) {
        SCOPED_TRACE(name);
        const auto path = testsupport::corpusPath(name);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        TGIFImage image;
        loadFromFile(image, path.string());
        const std::vector<Shown> expected = timeline(image);
        for (const TGIFImage &optimized : {optimizedCopy(image), deepOptimizedCopy(image)}) {
            std::vector<Shown> got;
            ASSERT_NO_THROW(got = timeline(readBack(optimized)));
            EXPECT_TRUE(got == expected);
        }
    }
}

TEST(GifOptimizeDeep, ReopensHereWithEveryPixelAndEveryHole)
{
    // This editor hides the first frame's transparent colour in every picture it opens, and opens
    // each frame as a whole picture, transparent only where the frame is. A, B, C drawn; entry 3
    // is the sources' transparent one.
    const std::vector<Rgb> table = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {0, 0, 0}};
    struct Case {
        const char *name;
        int w, h;
        std::vector<std::vector<uint8_t>> frames;
    };
    const Case cases[] = {
        // By the frames and pixels that draw them the table runs B, C, A: the first entry frame 0
        // does not draw is C, which frame 1 paints on both sides of the hole.
        {"first frame's free entry drawn later", 4, 1, {{0, 3, 1, 1}, {2, 3, 2, 1}}},
        // Frame 0 draws a box with no hole in it, frame 1 one pixel: neither needs transparency,
        // yet the pictures have holes around the box.
        {"holes outside what frames draw", 4, 2, {{3, 0, 1, 3, 3, 3, 3, 3}, {3, 0, 2, 3, 3, 3, 3, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        image.header.width = uint16_t(c.w);
        image.header.height = uint16_t(c.h);
        for (const auto &indices : c.frames)
            image.appendFrame(wholeFrame(c.w, c.h, table, indices, 3));
        const std::vector<Shown> expected = timeline(image);
        const std::string bytes = bytesOf(deepOptimizedCopy(image));
        TGIFImage back;
        loadFromBytes(back, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        EXPECT_EQ(timeline(back), expected);
        EXPECT_EQ(keyedTimeline(back), expected);
        EXPECT_EQ(openedTimeline(bytes), expected);
    }
}

TEST(GifExport, ReducedTablesReopenHereWithEveryPixel)
{
    // Black is a colour of the reduced palette; the entry after the palette, the transparent
    // one, pads the table. At every level the file opens with its black pixels shown.
    const std::vector<Rgb> table = {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {9, 9, 9}};
    TGIFImage image;
    image.header.width = 4;
    image.header.height = 1;
    image.appendFrame(wholeFrame(4, 1, table, {0, 3, 1, 1}, 3));
    image.appendFrame(wholeFrame(4, 1, table, {0, 3, 2, 1}, 3));
    const std::vector<Shown> expected = timeline(image);
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        ExportSettings settings;
        settings.level = level;
        settings.colours = 8;
        const ExportResult result = exportCopy(image, settings);
        const std::string bytes(result.bytes.begin(), result.bytes.end());
        TGIFImage back;
        loadFromBytes(back, result.bytes.data(), result.bytes.size());
        EXPECT_EQ(timeline(back), expected);
        EXPECT_EQ(keyedTimeline(back), expected);
        EXPECT_EQ(openedTimeline(bytes), expected);
    }
}
