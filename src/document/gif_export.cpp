#include "gif_export.h"

#include "atomic_file.h"
#include "composer.h"
#include "gif_optimize.h"
#include "gif_optimize_deep.h"
#include "lzw_tuned.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <tuple>
#include <numeric>
#include <optional>
#include <limits>
#include <sstream>

#include <sys/mman.h>

namespace doc {

namespace {

void checkpoint(const std::atomic<bool> *cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw ExportCancelled();
}

// The frames the composer draws are the document's frames with an image, in order.
std::vector<const TGIFSubImage *> imageFrames(const TGIFImage &document)
{
    std::vector<const TGIFSubImage *> frames;
    for (int i = 0; i < document.count(); ++i)
        if (document.frame(i).hasPixels() && document.frame(i).pixelsCoverFrame())
            frames.push_back(&document.frame(i));
    return frames;
}

bool dropped(int index, int dropEvery)
{
    return dropEvery >= 2 && (index + 1) % dropEvery == 0;
}

/** The bytes of the loop setting: extension and label, the application's name, the count's block and the end. */
constexpr double kLoopBytes = 2 + 1 + 11 + 4 + 1;

const TGIFAppExtNSLoop *loopOf(const TGIFImage &document)
{
    for (int i = 0; i < document.count(); ++i)
        for (int e = 0; e < document.frame(i).extensionCount(); ++e)
            if (auto *loop = extension_cast<TGIFAppExtNSLoop>(document.frame(i).extension(e)))
                return loop;
    return nullptr;
}

std::size_t skipSubBlocks(const std::vector<uint8_t> &f, std::size_t p)
{
    while (p < f.size() && f[p] != 0)
        p += std::size_t(f[p]) + 1;
    return std::min(p + 1, f.size());
}

/**
 * A row's painted pixels counted `times` times. Pixels no frame painted show the composer's fill
 * colour, which the file does not draw: counted, it would take an entry of the palette, or pull a
 * drawn colour towards it.
 */
void addPainted(ColorHistogram &histogram, const uint8_t *rgb, const uint8_t *covered, std::size_t pixels, uint64_t times)
{
    for (std::size_t x = 0; x < pixels;) {
        while (x < pixels && !covered[x])
            ++x;
        std::size_t end = x;
        while (end < pixels && covered[end])
            ++end;
        if (end > x)
            histogram.add(rgb + 3 * x, end - x, times);
        x = end;
    }
}

/** The palette of at most `colours` colours, one entry left for transparency where pixels are unpainted. */
std::vector<Rgb> paletteOf(const ColorHistogram &histogram, int colours, bool unpainted)
{
    const int budget = std::max(1, colours - (unpainted ? 1 : 0));
    std::vector<Rgb> palette = histogram.fewColors();
    if (palette.empty() || int(palette.size()) > budget)
        palette = histogram.bestPalette(budget);
    return palette;
}

/**
 * The palette padded to a table's size (at least 2) with black, with room for the transparent
 * entry. That entry gets a colour no palette entry has (black unless black is one): this editor
 * hides the first frame's transparent colour wherever a frame shows it.
 */
std::vector<Rgb> tableOf(const std::vector<Rgb> &palette, bool unpainted)
{
    std::vector<Rgb> table = palette;
    std::size_t size = 2;
    while (size < palette.size() + (unpainted ? 1 : 0))
        size *= 2;
    table.resize(size, Rgb{});
    if (unpainted) {
        Rgb &transparent = table[palette.size()];
        while (std::find(palette.begin(), palette.end(), transparent) != palette.end())
            transparent = Rgb{transparent.r, transparent.g, uint8_t(transparent.b + 1)};
    }
    return table;
}

/** A picture's indices on the mapper's palette; pixels no frame painted take the transparent index. */
std::vector<uint8_t> indicesOf(const PaletteMapper &mapper, const Picture &picture, const std::vector<uint8_t> &covered,
                               Dithering dither, int transparentIndex)
{
    const Holes holes{nullptr, covered.data(), transparentIndex};
    return std::move(mapper.map(picture, dither, transparentIndex >= 0 ? &holes : nullptr).data());
}

} // namespace

ExportSettings normalized(ExportSettings s)
{
    s.level = std::clamp(s.level, 0, 2);
    s.lossy = s.level == 2 ? std::clamp(s.lossy, 0, kMaxLossy) : 0;
    s.colours = std::clamp(s.colours, 2, 256);
    if (s.colours == 256 && s.dropEvery < 2)
        s.dither = Dithering::None; // nothing is reduced: the dithering changes nothing
    s.dropEvery = s.dropEvery >= 2 ? s.dropEvery : 0;
    return s;
}

namespace {

/**
 * Calls `onImage(bytes, disposal)` for each image of a GIF file, in order: the bytes it takes
 * (the extensions before it, descriptor, local table, data) and the disposal of the graphic
 * control before it (0 without one).
 */
template<typename OnImage>
void forEachImage(const std::vector<uint8_t> &f, OnImage onImage)
{
    if (f.size() < 13)
        return;
    std::size_t p = 13;
    if (f[10] & 0x80)
        p += 3u << ((f[10] & 7) + 1);
    std::size_t start = p;
    int disposal = 0;
    while (p < f.size()) {
        const uint8_t kind = f[p];
        if (kind == 0x21 && p + 1 < f.size()) {
            if (f[p + 1] == 0xF9 && p + 3 < f.size())
                disposal = (f[p + 3] >> 2) & 7;
            p = skipSubBlocks(f, p + 2);
        } else if (kind == 0x2C && p + 10 <= f.size()) {
            const uint8_t packed = f[p + 9];
            p += 10;
            if (packed & 0x80)
                p += 3u << ((packed & 7) + 1);
            p = skipSubBlocks(f, std::min(p + 1, f.size()));
            onImage(p - start, disposal);
            start = p;
            disposal = 0;
        } else {
            break; // the trailer (or damage): what follows belongs to no image
        }
    }
}

/** The disposal each image of a GIF file takes (0 where no graphic control comes before it). */
std::vector<int> gifFrameDisposals(const std::vector<uint8_t> &f)
{
    std::vector<int> disposals;
    forEachImage(f, [&](std::size_t, int disposal) { disposals.push_back(disposal); });
    return disposals;
}

} // namespace

std::vector<std::size_t> gifFrameBytes(const std::vector<uint8_t> &f)
{
    std::vector<std::size_t> frames;
    forEachImage(f, [&](std::size_t bytes, int) { frames.push_back(bytes); });
    return frames;
}

TGIFImage composedCopy(const TGIFImage &document, int colours, Dithering dither, int dropEvery,
                       const std::atomic<bool> *cancel)
{
    const std::vector<const TGIFSubImage *> sources = imageFrames(document);
    FrameComposer composer(document);
    composer.setTrackCoverage(true);
    const int n = std::min(composer.count(), int(sources.size()));
    const int W = composer.width(), H = composer.height();
    TGIFImage out;
    out.header.width = document.header.width;
    out.header.height = document.header.height;
    if (n == 0 || W <= 0 || H <= 0)
        return out;

    // What stays, and the delay each shows for: a dropped frame's time goes to the frame before.
    struct Kept {
        int frame;
        uint32_t delay;
        bool userInput;
    };
    std::vector<Kept> kept;
    for (int k = 0; k < n; ++k) {
        const TGIFGraphicControlExtension *g = sources[std::size_t(k)]->graphicControl();
        const uint32_t delay = g ? g->delay : 0;
        if (dropped(k, dropEvery) && !kept.empty())
            kept.back().delay += delay;
        else
            kept.push_back(Kept{k, delay, g && g->userInput()});
    }

    // Pass one: the colours of every frame kept, whether any pixel is left unpainted, and which
    // frames leave unpainted a pixel the frame before painted: only the frame before those must
    // clear itself, the others are kept under the next one, which the optimiser can then cut to
    // what changed.
    ColorHistogram histogram;
    bool unpainted = false;
    std::vector<uint8_t> previousCovered;
    std::vector<bool> clearsBefore(kept.size(), false);
    for (std::size_t i = 0, next = 0; int(i) < n && next < kept.size(); ++i) {
        checkpoint(cancel);
        const Picture composed = composer.ComposedFrame(int(i));
        if (int(i) != kept[next].frame)
            continue;
        const std::vector<uint8_t> &covered = composer.coverage();
        for (int y = 0; y < H; ++y)
            addPainted(histogram, composed.row(y), covered.data() + std::size_t(y) * W, std::size_t(W), 1);
        const bool holes = std::find(covered.begin(), covered.end(), uint8_t(0)) != covered.end();
        unpainted = unpainted || holes;
        if (next > 0 && holes) {
            std::size_t p = 0;
            while (p < covered.size() && (covered[p] || !previousCovered[p]))
                ++p;
            clearsBefore[next] = p < covered.size();
        }
        previousCovered = covered;
        ++next;
    }
    const std::vector<Rgb> palette = paletteOf(histogram, colours, unpainted);
    const int transparentIndex = unpainted ? int(palette.size()) : -1;
    out.header.colorMap.entries = tableOf(palette, unpainted);

    // Pass two: each frame kept mapped onto the palette (beside the composition of the next ones),
    // placed whole with the palette as the global table.
    // One mapper for every frame: the nearest entries found for one frame serve the next ones.
    const PaletteMapper mapper(palette);
    // Error diffusion carries a change on into pixels that did not change, and the frame would
    // differ all over from the one before. Where a frame keeps enough of the one before, it is that
    // frame with the rectangle that changed dithered again (unchanged pixels keep their index); in
    // order, since it needs the frame before. Holes stay holes, and a pixel painted where it was
    // a hole is a change.
    const bool onlyChanges = dither == Dithering::FloydSteinberg;
    struct Mapped {
        std::vector<uint8_t> indices;
        std::optional<ChangedRect> changes; // then the indices are still to be made from the frame before
    };
    using Coverage = std::shared_ptr<const std::vector<uint8_t>>;
    const auto holesOf = [unpainted, transparentIndex](const Coverage &before, const Coverage &after) {
        return unpainted ? std::optional<Holes>(Holes{before->data(), after->data(), transparentIndex}) : std::nullopt;
    };
    auto map = [&mapper, &holesOf, dither, transparentIndex](std::shared_ptr<const Picture> picture, std::shared_ptr<const Picture> before,
                                                             Coverage covered, Coverage coveredBefore) {
        if (before) {
            const std::optional<Holes> holes = holesOf(coveredBefore, covered);
            if (auto changes = changesToDither(*before, *picture, 0, holes ? &*holes : nullptr))
                return Mapped{{}, changes};
        }
        return Mapped{indicesOf(mapper, *picture, *covered, dither, transparentIndex), std::nullopt};
    };
    auto append = [&](const Kept &k, std::vector<uint8_t> indices) {
        TGIFSubImage frame;
        frame.width = uint16_t(W);
        frame.height = uint16_t(H);
        frame.setPixels(std::move(indices));
        TGIFGraphicControlExtension *g = frame.addGraphicControl();
        g->delay = uint16_t(std::min<uint32_t>(k.delay, 0xFFFF));
        g->setUserInput(k.userInput);
        // Whole frames with holes: a frame clears itself where the next leaves unpainted what it
        // painted, so that it does not show through.
        const std::size_t at = std::size_t(out.count());
        g->setDisposal(unpainted && at + 1 < kept.size() && clearsBefore[at + 1] ? 2 : 1);
        if (unpainted) {
            g->setTransparent(true);
            g->transparentIndex = uint8_t(transparentIndex);
        }
        TGIFSubImage &added = out.appendFrame(std::move(frame));
        if (out.count() == 1)
            if (const TGIFAppExtNSLoop *loop = loopOf(document))
                added.insertExtension(0, loop->clone());
    };
    FrameComposer again(document);
    again.setTrackCoverage(true);
    struct Pending {
        std::future<Mapped> mapped;
        std::shared_ptr<const Picture> picture, before;
        Coverage covered, coveredBefore;
    };
    std::deque<Pending> mapping;
    std::size_t appended = 0;
    Picture last(W, H, PixelFormat::Indexed8); // the frame appended last, while only changes are dithered
    auto appendFront = [&] {
        Pending p = std::move(mapping.front());
        mapping.pop_front();
        Mapped m = p.mapped.get();
        if (m.changes) {
            const ChangedRect &r = *m.changes;
            const std::optional<Holes> holes = holesOf(p.coveredBefore, p.covered);
            mapper.ditherChanges(*p.picture, *p.before, last, r.x, r.y, r.w, r.h, holes ? &*holes : nullptr);
            m.indices = last.data();
        } else if (onlyChanges) {
            last.data() = m.indices;
        }
        append(kept[appended++], std::move(m.indices));
    };
    try {
        std::shared_ptr<const Picture> before;
        Coverage coveredBefore;
        for (std::size_t i = 0, next = 0; int(i) < n && next < kept.size(); ++i) {
            checkpoint(cancel);
            auto composed = std::make_shared<const Picture>(again.ComposedFrame(int(i)));
            if (int(i) != kept[next].frame)
                continue;
            ++next;
            auto covered = std::make_shared<const std::vector<uint8_t>>(again.coverage());
            mapping.push_back(Pending{std::async(std::launch::async, map, composed, before, covered, coveredBefore), composed, before,
                                      covered, coveredBefore});
            if (onlyChanges) {
                before = composed;
                coveredBefore = covered;
            }
            while (mapping.size() > 2)
                appendFront();
        }
        while (!mapping.empty())
            appendFront();
    } catch (...) {
        for (auto &m : mapping)
            m.mapped.wait();
        throw;
    }
    return out;
}

namespace {

/** exportCopy, with level 2 writing its first `plainFrames` frames without the lossy search. */
ExportResult exportWith(const TGIFImage &document, const ExportSettings &requested, const std::atomic<bool> *cancel, int plainFrames)
{
    const ExportSettings s = normalized(requested);
    ExportResult result;
    result.settings = s;
    if (s.colours < 256 || s.dropEvery >= 2) {
        const TGIFImage reduced = composedCopy(document, s.colours, s.dither, s.dropEvery, cancel);
        ExportSettings rest = s;
        rest.colours = 256;
        rest.dropEvery = 0;
        result.bytes = exportWith(reduced, rest, cancel, plainFrames).bytes;
        result.frameBytes = gifFrameBytes(result.bytes);
        return result;
    }
    checkpoint(cancel);
    std::ostringstream stream;
    if (s.level == 0) {
        document.SaveToStream(stream);
    } else if (s.level == 1) {
        optimizedCopy(document).SaveToStream(stream);
    } else {
        DeepOptions options;
        options.lossy = s.lossy;
        options.plainFrames = plainFrames;
        const TGIFImage copy = deepOptimizedCopy(document, options, [cancel] { checkpoint(cancel); });
        checkpoint(cancel);
        copy.SaveToStream(stream);
    }
    const std::string bytes = std::move(stream).str();
    result.bytes.assign(bytes.begin(), bytes.end());
    result.frameBytes = gifFrameBytes(result.bytes);
    return result;
}

} // namespace

ExportResult exportCopy(const TGIFImage &document, const ExportSettings &requested, const std::atomic<bool> *cancel)
{
    return exportWith(document, requested, cancel, 0);
}

void saveExport(const ExportResult &result, const std::string &path)
{
    writeFileAtomically(path, [&](std::ostream &stream) {
        stream.write(reinterpret_cast<const char *>(result.bytes.data()), std::streamsize(result.bytes.size()));
    });
}

Exporter::Exporter(TGIFImage document)
    : mDocument(std::make_shared<const TGIFImage>(std::move(document)))
{
    mFrames = int(imageFrames(*mDocument).size());
}

std::shared_ptr<const ExportResult> Exporter::cached(const ExportSettings &settings) const
{
    const ExportSettings s = normalized(settings);
    for (const auto &r : mResults)
        if (r->settings == s)
            return r;
    return nullptr;
}

void Exporter::remember(std::shared_ptr<const ExportResult> result)
{
    // Whole files are kept for the last few settings; sizes for all of them.
    constexpr std::size_t kKept = 6;
    mSizes[result->settings] = result->size();
    mFrameSizes[result->settings] = result->frameBytes;
    if (result->settings.level == 2)
        mFrameDisposals[result->settings] = gifFrameDisposals(result->bytes);
    mResults.insert(mResults.begin(), std::move(result));
    if (mResults.size() > kKept)
        mResults.pop_back();
}

std::shared_ptr<const TGIFImage> Exporter::source(const ExportSettings &s, const std::atomic<bool> *cancel)
{
    if (s.colours == 256 && s.dropEvery < 2)
        return mDocument;
    ExportSettings key;
    key.colours = s.colours;
    key.dither = s.dither;
    key.dropEvery = s.dropEvery;
    for (std::size_t i = 0; i < mSources.size(); ++i)
        if (mSources[i].first == key) {
            auto found = mSources[i];
            mSources.erase(mSources.begin() + std::ptrdiff_t(i));
            mSources.insert(mSources.begin(), found);
            return found.second;
        }
    auto made = std::make_shared<const TGIFImage>(composedCopy(*mDocument, s.colours, s.dither, s.dropEvery, cancel));
    constexpr std::size_t kKept = 3;
    mSources.insert(mSources.begin(), {key, made});
    if (mSources.size() > kKept)
        mSources.pop_back();
    return made;
}

std::shared_ptr<const ExportResult> Exporter::exact(const ExportSettings &settings, const std::atomic<bool> *cancel)
{
    const ExportSettings s = normalized(settings);
    if (auto known = cached(s))
        return known;
    const std::shared_ptr<const TGIFImage> from = source(s, cancel);
    // The reduced document is already reduced: the export only optimises it.
    ExportSettings rest = s;
    rest.colours = 256;
    rest.dropEvery = 0;
    auto result = std::make_shared<ExportResult>(exportCopy(*from, rest, cancel));
    result->settings = s;
    remember(result);
    return result;
}

/**
 * A frame of the quick estimate's sample, the frame kept before it and where the two differ.
 * Some are held whole as well, for the plain save, which writes frames whole.
 */
struct SamplePiece {
    struct Box {
        int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1; // inclusive
        void add(int x, int y)
        {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        int width() const { return x1 - x0 + 1; }
        int height() const { return y1 - y0 + 1; }
    };
    int frame = 0;    // among the frames kept
    int changing = 0; // among the frames kept after the first that change
    Box changed;      // screen coordinates, inclusive
    std::size_t changedPixels = 0;
    // Both pictures where they differ, rounded out to the 8 × 8 grid of ordered dithering.
    Picture before, after;
    std::vector<uint8_t> coveredBefore, coveredAfter;
    // Some pieces of the spread hold both pictures whole, for the plain save, which writes
    // frames whole: every one while the rows stay, fewer when they have to be copied out.
    bool whole = false, wholeCopied = false;
    // The frames in the rows kept, which the jobs cut them from while the rows stay; else the
    // pictures themselves.
    int wholeFrames[2] = {-1, -1};
    Picture wholeBefore, wholeAfter;
    std::vector<uint8_t> wholeCoveredBefore, wholeCoveredAfter;
    // When frames are dropped, the frame dropped between the two (the box covers its changes
    // too): with it the piece says what the same stretch costs when every frame is kept.
    bool hasMiddle = false;
    Picture middle;
    std::vector<uint8_t> coveredMiddle;
    // Where the pictures are in the rows kept (frames before, after, dropped between; -1 for
    // none): a job cuts them from there. While the sample is made, only the frames are known; the
    // pictures are cut here only when the rows do not stay.
    int cutFrames[3] = {-1, -1, -1};
    Box cut;
    const FrameRows *rows = nullptr;
    // In the rows, the last frame of what showed before the frame before (-1 for none): level 2
    // may undo the frame before with its disposal, which only a job that starts there shows.
    int earlierFrame = -1;
    // In the rows, the next frame kept that changes when no frame is dropped before it (-1 for
    // none): the disposal the frame after takes depends on it, and so may what it costs.
    int laterFrame = -1;
    // For the wide frames, the cut that holds where the four frames differ.
    Box earlierCut;
};

/**
 * Room for many rows of one size, in large blocks: a row costs neither an allocation of its own
 * nor a clearing before it is written, and the system may back a block with huge pages. Rows of
 * a whole animation are tens of megabytes written once; in 4 KB pages, the faults that first
 * touch them cost more than the copying.
 */
class RowArena
{
public:
    RowArena() = default;
    RowArena(const RowArena &) = delete;
    RowArena &operator=(const RowArena &) = delete;
    ~RowArena()
    {
        for (const Block &b : mBlocks)
            ::munmap(b.mapped, b.mappedBytes);
    }

    /** Room for one more row of rowBytes (the same at every call); nullptr when memory is short. */
    uint8_t *next(std::size_t rowBytes)
    {
        if (mFree < rowBytes) {
            constexpr std::size_t kHuge = std::size_t(2) << 20;
            const std::size_t bytes = std::max<std::size_t>(std::size_t(8) << 20, (rowBytes + kHuge - 1) / kHuge * kHuge);
            // Mapped one huge page more, so that the block can start on a huge page boundary.
            void *mapped = ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                return nullptr;
            mBlocks.push_back({mapped, bytes + kHuge});
            const auto at = (reinterpret_cast<std::uintptr_t>(mapped) + kHuge - 1) / kHuge * kHuge;
            mNext = reinterpret_cast<uint8_t *>(at);
#ifdef MADV_HUGEPAGE
            ::madvise(mNext, bytes, MADV_HUGEPAGE); // advice only: 4 KB pages serve as well
#endif
            mFree = bytes;
        }
        uint8_t *row = mNext;
        mNext += rowBytes;
        mFree -= rowBytes;
        return row;
    }

private:
    struct Block {
        void *mapped;
        std::size_t mappedBytes;
    };
    std::vector<Block> mBlocks;
    uint8_t *mNext = nullptr;
    std::size_t mFree = 0;
};

struct FrameRows {
    int width = 0, height = 0, frames = 0;
    std::vector<uint32_t> ids; // frame * height + y: the row it shows
    // A row's Rgb24 pixels, then one coverage byte a pixel.
    std::vector<const uint8_t *> rows;
    RowArena arena;

    std::size_t rowBytes() const { return std::size_t(width) * 4; }
    const uint8_t *row(int frame, int y) const { return rows[ids[std::size_t(frame) * height + y]]; }
    /** The frame's picture and coverage, into buffers of that size when they are (no allocation). */
    void picture(int frame, Picture &picture, std::vector<uint8_t> &covered) const
    {
        if (picture.width() != width || picture.height() != height || picture.format() != PixelFormat::Rgb24 ||
            picture.data().size() != std::size_t(width) * height * 3)
            picture = Picture(width, height, PixelFormat::Rgb24);
        picture.setDesignatedTransparentColor(std::nullopt);
        covered.resize(std::size_t(width) * height);
        for (int y = 0; y < height; ++y) {
            const uint8_t *r = row(frame, y);
            std::copy_n(r, std::size_t(width) * 3, picture.row(y));
            std::copy_n(r + std::size_t(width) * 3, width, covered.data() + std::size_t(y) * width);
        }
    }
};

struct FrameSample {
    int width = 0, height = 0;
    int framesKept = 0;
    Picture first;
    std::vector<uint8_t> firstCovered;
    // The frames that change most, exported alike in the whole file and here.
    std::vector<std::shared_ptr<const SamplePiece>> largest;
    // The frames whose changed box holds most pixels that stay as they were (marks far apart),
    // not among the largest: the optimised save writes the whole box, long transparent runs that
    // cost far more than a frame of the spread changing as many pixels close together. Level 2
    // can undo such a mark with the frame before's disposal instead, which a job of two frames
    // does not show: there they stand for themselves in jobs from the frame before the frame
    // before to the frame after the frame after. They are in the spread as well.
    std::vector<std::shared_ptr<const SamplePiece>> wide;
    // Whether every wide frame has the frame before the frame before, in the rows.
    bool wideFromEarlier = false;
    // Every n-th of the other frames that change, standing for all of them.
    std::vector<std::shared_ptr<const SamplePiece>> spread;
    int changing = 0;       // frames after the first that change
    int othersChanging = 0; // those not among the largest
    std::vector<int> changedFrames; // the document's frame each of those is, in order
    ColorHistogram histogram;
    bool unpainted = false;
    std::map<int, std::vector<Rgb>> palettes; // by colour count
    // The rows the pieces are cut from, when they are: kept as long as the sample.
    std::shared_ptr<const FrameRows> rows;
};

namespace {

// The palette composedCopy makes of the frames kept for this many colours.
const std::vector<Rgb> &samplePalette(FrameSample &fs, int colours)
{
    auto it = fs.palettes.find(colours);
    if (it != fs.palettes.end())
        return it->second;
    return fs.palettes[colours] = paletteOf(fs.histogram, colours, fs.unpainted);
}

/** Part of a sample picture: the picture, its coverage, the box cut out of it. */
struct SampleCut {
    const Picture *picture;
    const std::vector<uint8_t> *covered; // a byte a pixel of the picture
    SamplePiece::Box box;                // in the picture, or on the screen of the rows
    // Only sets the scene for the cuts after it: its bytes are not the job's.
    bool lead = false;
    // Or a frame of the rows kept, instead of the picture.
    const FrameRows *rows = nullptr;
    int frame = -1;
};

SamplePiece::Box wholeOf(const Picture &picture)
{
    return SamplePiece::Box{0, 0, picture.width() - 1, picture.height() - 1};
}

/** Part of a frame kept as rows and its coverage, copied. */
std::pair<Picture, std::vector<uint8_t>> cutOut(const FrameRows &rows, int frame, const SamplePiece::Box &box)
{
    const int w = box.width(), h = box.height();
    std::pair<Picture, std::vector<uint8_t>> part{Picture(w, h, PixelFormat::Rgb24), std::vector<uint8_t>(std::size_t(w) * h)};
    for (int y = 0; y < h; ++y) {
        const uint8_t *r = rows.row(frame, box.y0 + y);
        std::copy_n(r + 3 * std::size_t(box.x0), std::size_t(w) * 3, part.first.row(y));
        std::copy_n(r + std::size_t(rows.width) * 3 + box.x0, w, part.second.data() + std::size_t(y) * w);
    }
    return part;
}

/** Part of a picture and its coverage, copied. */
std::pair<Picture, std::vector<uint8_t>> cutOut(const Picture &picture, const std::vector<uint8_t> &covered, const SamplePiece::Box &box)
{
    const int w = box.width(), h = box.height();
    std::pair<Picture, std::vector<uint8_t>> part{Picture(w, h, PixelFormat::Rgb24), std::vector<uint8_t>(std::size_t(w) * h)};
    for (int y = 0; y < h; ++y) {
        std::copy_n(picture.row(box.y0 + y) + 3 * box.x0, std::size_t(w) * 3, part.first.row(y));
        std::copy_n(covered.data() + std::size_t(box.y0 + y) * picture.width() + box.x0, w, part.second.data() + std::size_t(y) * w);
    }
    return part;
}

SamplePiece::Box unionOf(SamplePiece::Box a, const SamplePiece::Box &b)
{
    if (b.x1 >= 0) {
        a.add(b.x0, b.y0);
        a.add(b.x1, b.y1);
    }
    return a;
}

/**
 * Adds to `box` the pixels of row `y` (Rgb24 pixels `a`, `b` and their coverage `ca`, `cb`, `width`
 * long) that differ in colour or coverage; returns how many.
 */
std::size_t addDifferingPixels(const uint8_t *a, const uint8_t *ca, const uint8_t *b, const uint8_t *cb, int width, int y,
                               SamplePiece::Box &box)
{
    std::size_t pixels = 0;
    for (int x = 0; x < width; ++x)
        if (std::memcmp(a + 3 * x, b + 3 * x, 3) != 0 || ca[x] != cb[x]) {
            box.add(x, y);
            ++pixels;
        }
    return pixels;
}

/** The box where two pictures of a screen differ in colour or coverage (empty when they do not). */
SamplePiece::Box differing(const Picture &a, const std::vector<uint8_t> &ca, const Picture &b, const std::vector<uint8_t> &cb)
{
    SamplePiece::Box box;
    const int W = a.width();
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t *ra = a.row(y), *rb = b.row(y);
        const uint8_t *va = ca.data() + std::size_t(y) * W, *vb = cb.data() + std::size_t(y) * W;
        if (std::memcmp(ra, rb, std::size_t(W) * 3) != 0 || std::memcmp(va, vb, std::size_t(W)) != 0)
            addDifferingPixels(ra, va, rb, vb, W, y, box);
    }
    return box;
}

/** The box where two frames kept as rows differ in colour or coverage (empty when they do not). */
SamplePiece::Box differing(const FrameRows &rows, int a, int b)
{
    SamplePiece::Box box;
    const int W = rows.width;
    for (int y = 0; y < rows.height; ++y) {
        if (rows.ids[std::size_t(a) * rows.height + y] == rows.ids[std::size_t(b) * rows.height + y])
            continue;
        const uint8_t *ra = rows.row(a, y), *rb = rows.row(b, y);
        if (std::memcmp(ra, rb, rows.rowBytes()) != 0)
            addDifferingPixels(ra, ra + std::size_t(W) * 3, rb, rb + std::size_t(W) * 3, W, y, box);
    }
    return box;
}

/** A sample frame's control: it waits for input, so that no frame is merged into another. */
void waitsForInput(TGIFSubImage &frame, int transparentIndex)
{
    TGIFGraphicControlExtension *g = frame.addGraphicControl();
    g->delay = 10;
    g->setUserInput(true);
    g->setDisposal(1);
    if (transparentIndex >= 0) {
        g->setTransparent(true);
        g->transparentIndex = uint8_t(transparentIndex);
    }
}

/**
 * The cuts mapped as the settings map colours, each a frame placed at the top left of a screen
 * that holds the largest. Every frame waits for input so that none is merged into another: the
 * export's frames are the cuts, one for one. Floyd–Steinberg dithers a cut that follows one of the
 * same size as the save dithers a frame that follows another: only where it changed, unless fewer
 * than a sixteenth of the screen's pixels (`screenPixels`) stayed.
 *
 * With `wholeTable`, a first frame below the cuts shows every entry of the palette and the
 * transparent one: the optimised save drops the entries its frames leave unused and codes every
 * frame with the global table, so a few cuts alone would be coded narrower than the whole file.
 */
TGIFImage sampleDocument(const std::vector<SampleCut> &cuts, const std::vector<Rgb> &palette, bool unpainted,
                         const PaletteMapper &mapper, Dithering dither, std::size_t screenPixels, const std::atomic<bool> *cancel,
                         bool wholeTable = false, bool ownTables = false)
{
    const int transparentIndex = unpainted ? int(palette.size()) : -1;
    TGIFImage out;
    int W = 1, H = 1;
    for (const SampleCut &c : cuts) {
        W = std::max(W, c.box.width());
        H = std::max(H, c.box.height());
    }
    out.header.width = uint16_t(W);
    out.header.height = uint16_t(H);
    out.header.colorMap.entries = tableOf(palette, unpainted);
    if (wholeTable) {
        // The file's frames share one transparent entry (the index after the palette) where
        // they repeat the frame before: the strip holds it too, as its own transparent index.
        const int entries = std::min(int(palette.size()) + 1, 256);
        TGIFSubImage strip;
        strip.width = uint16_t(std::min(entries, W));
        strip.height = uint16_t((entries + strip.width - 1) / strip.width);
        strip.top = uint16_t(H);
        std::vector<uint8_t> indices(std::size_t(strip.width) * strip.height, 0);
        for (int i = 0; i < entries; ++i)
            indices[std::size_t(i)] = uint8_t(i);
        strip.setPixels(std::move(indices));
        waitsForInput(strip, int(palette.size()) < 256 ? int(palette.size()) : -1);
        out.header.height = uint16_t(H + strip.height);
        out.appendFrame(std::move(strip));
    }

    const bool onlyChanges = dither == Dithering::FloydSteinberg;
    Picture before, indexed;
    std::vector<uint8_t> coveredBefore;
    for (const SampleCut &c : cuts) {
        checkpoint(cancel);
        auto [part, covered] = c.rows ? cutOut(*c.rows, c.frame, c.box) : cutOut(*c.picture, *c.covered, c.box);
        const Holes holes{coveredBefore.data(), covered.data(), transparentIndex};
        const Holes *withHoles = unpainted ? &holes : nullptr;
        std::optional<ChangedRect> changes;
        if (onlyChanges && before.width() == part.width() && before.height() == part.height())
            changes = changesToDither(before, part, screenPixels, withHoles);
        TGIFSubImage frame;
        frame.width = uint16_t(c.box.width());
        frame.height = uint16_t(c.box.height());
        int frameTransparent = transparentIndex;
        if (ownTables) {
            // Frames that keep their colours, from an animation of more than one palette: each
            // cut with a table of its own colours, as the file keeps the frames' own tables.
            ColorHistogram histogram;
            histogram.add(part);
            std::vector<Rgb> own = histogram.fewColors();
            if (own.empty() || (unpainted && own.size() > 255))
                own = histogram.bestPalette(unpainted ? 255 : 256);
            TGIFColorMap table;
            table.entries = tableOf(own, unpainted);
            frameTransparent = unpainted ? int(own.size()) : -1;
            frame.setPixels(indicesOf(PaletteMapper(std::move(own)), part, covered, Dithering::None, frameTransparent));
            frame.setColorMap(std::move(table));
        } else if (changes) {
            mapper.ditherChanges(part, before, indexed, changes->x, changes->y, changes->w, changes->h, withHoles);
            frame.setPixels(std::vector<uint8_t>(indexed.data()));
        } else {
            std::vector<uint8_t> indices = indicesOf(mapper, part, covered, dither, transparentIndex);
            if (onlyChanges) {
                indexed = Picture(part.width(), part.height(), PixelFormat::Indexed8);
                indexed.data() = indices;
            }
            frame.setPixels(std::move(indices));
        }
        before = std::move(part);
        coveredBefore = std::move(covered);
        waitsForInput(frame, frameTransparent);
        out.appendFrame(std::move(frame));
    }
    return out;
}

/** The layouts a sample is exported in. */
enum SampleLayout { WholeFrames, Pieces };

/**
 * How the jobs take the wide frames: in the spread; apart, each from the frame before; apart,
 * from what showed before the frame before (see SamplePiece::earlierFrame).
 */
enum WideJobs { WideInSpread, WideApart, WideFromEarlier };

bool reduces(const ExportSettings &s)
{
    return s.colours < 256 || s.dropEvery >= 2;
}

/**
 * The layout that shows two settings alike: the plain save writes frames whole; the rest write
 * what changes, which pieces hold. The plain save is only compared with itself.
 */
SampleLayout layoutFor(const ExportSettings &a)
{
    return a.level == 0 ? WholeFrames : Pieces;
}

/** Whether a piece's job holds the frame after the frame after too (its bytes are then of both). */
bool takesLater(const SamplePiece &p, bool fromEarlier)
{
    return fromEarlier && p.rows && p.earlierFrame >= 0 && p.laterFrame >= 0;
}

/**
 * A piece as the frame before and the frame after, with the frame dropped between them when asked;
 * when asked and known, from what showed before the frame before to the frame after the frame after.
 */
std::vector<SampleCut> pieceJob(const SamplePiece &p, bool withMiddle, bool fromEarlier = false)
{
    if (p.rows) {
        const bool earlier = fromEarlier && p.earlierFrame >= 0;
        const SamplePiece::Box &box = earlier ? p.earlierCut : p.cut;
        std::vector<SampleCut> job;
        if (earlier)
            job.push_back({nullptr, nullptr, box, true, p.rows, p.earlierFrame});
        job.push_back({nullptr, nullptr, box, true, p.rows, p.cutFrames[0]});
        if (withMiddle && p.hasMiddle)
            job.push_back({nullptr, nullptr, box, false, p.rows, p.cutFrames[2]});
        job.push_back({nullptr, nullptr, box, false, p.rows, p.cutFrames[1]});
        if (takesLater(p, fromEarlier))
            job.push_back({nullptr, nullptr, box, false, p.rows, p.laterFrame});
        return job;
    }
    std::vector<SampleCut> job{{&p.before, &p.coveredBefore, wholeOf(p.before), true}};
    if (withMiddle && p.hasMiddle)
        job.push_back({&p.middle, &p.coveredMiddle, wholeOf(p.middle)});
    job.push_back({&p.after, &p.coveredAfter, wholeOf(p.after)});
    return job;
}

/** Visits 0 .. n - 1 in bit-reversed order: every start of the order is spread over the whole. */
std::vector<std::size_t> spreadOrder(std::size_t n)
{
    std::vector<std::size_t> order;
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(n, 1));
    const int bits = std::countr_zero(size);
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        if (r < n)
            order.push_back(r);
    }
    return order;
}

/**
 * What the sample exports for the settings, one document a job: the first frame whole; then, in
 * pieces, the largest, then the spread, each as the frame before and the frame after where they
 * differ. The plain save writes frames whole: it takes the pieces held whole instead. The
 * spread comes in an order whose every start is spread over the animation, so that the jobs done
 * in the time given are a sample in themselves. `frames` gets, for each job, the frame its bytes
 * are in a file of every changing frame kept (or of every frame kept, for the plain save).
 */
std::vector<std::vector<SampleCut>> sampleJobs(const FrameSample &fs, SampleLayout layout, bool withMiddle, WideJobs wide,
                                               std::vector<int> &frames)
{
    std::vector<std::vector<SampleCut>> jobs;
    jobs.push_back({{&fs.first, &fs.firstCovered, wholeOf(fs.first)}});
    frames.assign(1, 0);
    const bool withWide = wide != WideInSpread && layout == Pieces;
    if (layout == Pieces)
        for (const auto &pieces : {std::cref(fs.largest), std::cref(fs.wide)})
            for (const auto &p : pieces.get())
                if (withWide || &pieces.get() == &fs.largest) {
                    jobs.push_back(pieceJob(*p, withMiddle, &pieces.get() == &fs.wide && wide == WideFromEarlier));
                    frames.push_back(1 + p->changing);
                }
    std::vector<const SamplePiece *> spread;
    for (const auto &p : fs.spread)
        if ((layout == Pieces || p->whole) && !(wide == WideApart && std::find(fs.wide.begin(), fs.wide.end(), p) != fs.wide.end()))
            spread.push_back(p.get());
    // Stretches that lose a frame dropped and those that do not change unlike each other: the
    // jobs take both kinds from the first, each in proportion to its count.
    std::vector<std::size_t> order = spreadOrder(spread.size()), kinds[2];
    for (std::size_t i : order)
        kinds[spread[i]->hasMiddle].push_back(i);
    if (!kinds[0].empty() && !kinds[1].empty()) {
        order.clear();
        for (std::size_t taken[2] = {0, 0}; taken[0] + taken[1] < spread.size();) {
            const auto behind = [&](int k) { return (double(taken[k]) + 0.5) / double(kinds[k].size()); };
            const int k = taken[1] == kinds[1].size() || (taken[0] < kinds[0].size() && behind(0) <= behind(1)) ? 0 : 1;
            order.push_back(kinds[k][taken[k]++]);
        }
    }
    for (std::size_t i : order) {
        const SamplePiece &p = *spread[i];
        if (layout == Pieces) {
            jobs.push_back(pieceJob(p, withMiddle));
            frames.push_back(1 + p.changing);
        } else {
            // Each frame stands alone: the frame before is another one of the sample.
            if (p.rows && p.wholeFrames[0] >= 0) {
                const SamplePiece::Box screen{0, 0, p.rows->width - 1, p.rows->height - 1};
                jobs.push_back({{nullptr, nullptr, screen, false, p.rows, p.wholeFrames[0]}});
                jobs.push_back({{nullptr, nullptr, screen, false, p.rows, p.wholeFrames[1]}});
            } else {
                jobs.push_back({{&p.wholeBefore, &p.wholeCoveredBefore, wholeOf(p.wholeBefore)}});
                jobs.push_back({{&p.wholeAfter, &p.wholeCoveredAfter, wholeOf(p.wholeAfter)}});
            }
            frames.push_back(p.frame - 1);
            frames.push_back(p.frame);
        }
    }
    return jobs;
}

/** A job exported alone. */
struct JobExport {
    ExportResult result;
    // The bytes of its frames after those that set the scene (and the table's strip); -1 when a
    // frame was merged away, which then says nothing of the settings.
    long long bytes = -1;
};

/** The job's cuts mapped as sampleDocument does, exported at `rest` (which reduces nothing). */
JobExport exportJob(const std::vector<SampleCut> &job, const std::vector<Rgb> &palette, bool unpainted, const PaletteMapper &mapper,
                    Dithering dither, std::size_t screenPixels, const ExportSettings &rest, const std::atomic<bool> *cancel,
                    bool wholeTable = false, bool ownTables = false)
{
    const std::size_t extra = wholeTable ? 1 : 0;
    const auto leads = std::count_if(job.begin(), job.end(), [](const SampleCut &c) { return c.lead; });
    // The frames that set the scene are not measured: the lossy search over them is spared (what
    // the frames after them cost is the same either way).
    JobExport e{exportWith(sampleDocument(job, palette, unpainted, mapper, dither, screenPixels, cancel, wholeTable, ownTables), rest,
                           cancel, int(leads))};
    const std::vector<std::size_t> &frames = e.result.frameBytes;
    if (frames.size() == job.size() + extra)
        e.bytes = (long long)std::accumulate(frames.begin() + std::ptrdiff_t(extra) + leads, frames.end(), std::size_t(0));
    return e;
}

} // namespace

FrameSample &Exporter::sample(int dropEvery, const std::atomic<bool> *cancel)
{
    if (auto it = mSamples.find(dropEvery); it != mSamples.end())
        return *it->second;
    auto made = std::make_shared<FrameSample>();
    FrameSample &fs = *made;
    // The frames come from the rows kept by an earlier sample when there are, else from the
    // composer, their rows then kept for the next sample while they fit in the budget.
    std::optional<FrameComposer> composer;
    std::shared_ptr<FrameRows> recording;
    if (!mRows) {
        composer.emplace(*mDocument);
        composer->setTrackCoverage(true);
        recording = std::make_shared<FrameRows>();
        recording->width = composer->width();
        recording->height = composer->height();
        recording->frames = std::min(composer->count(), mFrames);
        recording->ids.resize(std::size_t(recording->frames) * std::max(recording->height, 0));
    }
    const FrameRows *rows = mRows ? mRows.get() : nullptr;
    const int n = rows ? rows->frames : recording->frames;
    const int W = rows ? rows->width : recording->width, H = rows ? rows->height : recording->height;
    constexpr std::size_t kRowBudget = std::size_t(96) << 20;
    std::size_t recorded = 0;
    bool recordingFull = false; // written by the fetch alone, read once it is over
    struct Shot {
        Picture picture;
        std::vector<uint8_t> covered;
        // Per row, 1 where it shows as in the frame fetched before (empty when not known).
        std::vector<uint8_t> sameRows;
        // Whether the frame is in the rows being recorded, whole.
        bool recorded = false;
    };
    // Run on a thread of its own, one frame ahead of the work on the frame before. The shot given
    // is a frame done with: its buffers are filled again, so that no frame costs an allocation.
    auto frameAt = [&](int i, Shot shot) {
        Picture &composed = shot.picture;
        std::vector<uint8_t> &covered = shot.covered;
        shot.sameRows.clear();
        shot.recorded = false;
        // From rows kept, the frames are read where they are; only the first is copied out.
        if (rows) {
            if (i == 0)
                rows->picture(i, composed, covered);
            return shot;
        }
        composed = composer->composedCanvas(i);
        composed.setDesignatedTransparentColor(composer->resultTransparentColor());
        covered = composer->coverage();
        if (!recording || recordingFull)
            return shot;
        const std::size_t rowBytes = recording->rowBytes();
        shot.sameRows.assign(std::size_t(H), 0);
        for (int y = 0; y < H; ++y) {
            const std::size_t at = std::size_t(i) * H + y;
            if (i > 0) {
                const uint8_t *before = recording->rows[recording->ids[at - H]];
                if (std::memcmp(before, composed.row(y), std::size_t(W) * 3) == 0 &&
                    std::memcmp(before + std::size_t(W) * 3, covered.data() + std::size_t(y) * W, std::size_t(W)) == 0) {
                    recording->ids[at] = recording->ids[at - H];
                    shot.sameRows[std::size_t(y)] = 1;
                    continue;
                }
            }
            uint8_t *row = (recorded += rowBytes) <= kRowBudget ? recording->arena.next(rowBytes) : nullptr;
            if (!row) {
                // Kept until the sample is made: the pieces of the frames recorded are cut from it.
                recordingFull = true;
                shot.sameRows.clear();
                return shot;
            }
            std::copy_n(composed.row(y), std::size_t(W) * 3, row);
            std::copy_n(covered.data() + std::size_t(y) * W, W, row + std::size_t(W) * 3);
            recording->ids[at] = uint32_t(recording->rows.size());
            recording->rows.push_back(row);
        }
        shot.recorded = true;
        return shot;
    };
    fs.width = W;
    fs.height = H;
    std::vector<int> kept;
    for (int k = 0; k < n; ++k)
        if (!dropped(k, dropEvery) || kept.empty())
            kept.push_back(k);
    fs.framesKept = int(kept.size());

    // The frames that change most stand for themselves; a spread of the others for the rest. Most
    // frames of a recording change a little: their pieces are small, and many are needed to stand
    // for all of them.
    constexpr int largestCount = 4;
    constexpr int wideCount = 2;
    // The spread: about one frame that changes in `step`, the step doubled whenever that gives
    // twice too many, so that it ends with one to two times this many whatever the frame count.
    // Frame i is taken when the fraction of i times the golden ratio is below 1 / step: the gaps
    // between the frames taken vary, so that the spread does not fall in step with an animation
    // that repeats every few frames, nor with frames dropped every n-th.
    const auto position = [](int i) { return std::fmod(double(i) * 0.6180339887498949, 1.0); };
    constexpr std::size_t spreadCount = 16;
    int step = 1;
    // One piece of the spread in this many is also held whole, or every one while the rows stay.
    constexpr int kWholeEvery = 4;

    Picture previous;
    std::vector<uint8_t> previousCovered;
    int previousFrame = 0;
    std::vector<int> since(std::size_t(std::max(H, 0)), 0); // the frame each row has shown since
    std::unique_ptr<ColorHistogram> lowerHistogram;
    std::vector<std::shared_ptr<SamplePiece>> largest, wide, spread;
    const auto smaller = [](const auto &a, const auto &b) { return a->changedPixels > b->changedPixels; };
    const auto staying = [](const SamplePiece::Box &box, std::size_t pixels) {
        return std::size_t(box.width()) * std::size_t(box.height()) - pixels;
    };
    const auto lessStaying = [&staying](const auto &a, const auto &b) {
        return staying(a->changed, a->changedPixels) > staying(b->changed, b->changedPixels);
    };
    int changing = 0;
    // The last frame kept of what showed before the frame kept before (-1 while none did).
    int earlierFrame = -1;
    // The piece of the frame kept that changed last, if one was made: the next to change is its later frame.
    std::shared_ptr<SamplePiece> lastPiece;
    // The frame dropped since the frame kept before, if any.
    Picture middle;
    std::vector<uint8_t> middleCovered;
    bool haveMiddle = false;
    int middleFrame = -1;
    // Every frame when its rows are being kept, else up to the last frame kept.
    const int fetched = recording ? n : kept.empty() ? 0 : kept.back() + 1;
    // The buffers of a frame done with, for the next fetch: three frames' worth go round (the
    // frame before, this one, the next one being fetched).
    Shot spare;
    std::future<Shot> ahead;
    if (fetched > 0)
        ahead = std::async(std::launch::async, frameAt, 0, Shot{});
    Picture composed;
    std::vector<uint8_t> covered;
    for (int i = 0, next = 0; i < fetched; ++i) {
        Shot shot = ahead.get();
        if (i + 1 < fetched)
            ahead = std::async(std::launch::async, frameAt, i + 1, std::move(spare));
        checkpoint(cancel);
        if (next >= int(kept.size()))
            continue;
        std::swap(composed, shot.picture);
        std::swap(covered, shot.covered);
        // What the fetch knew of the rows serves when the frame before is the one fetched before.
        const std::vector<uint8_t> sameRows = previousFrame == i - 1 ? std::move(shot.sameRows) : std::vector<uint8_t>{};
        // Pieces of frames in rows (kept before, or recorded whole, like every frame before them)
        // are cut from there once the sample is chosen.
        const bool inRows = rows || shot.recorded;
        spare = std::move(shot);
        if (i != kept[std::size_t(next)]) {
            std::swap(middle, composed);
            std::swap(middleCovered, covered);
            spare.picture = std::move(composed);
            spare.covered = std::move(covered);
            haveMiddle = true;
            middleFrame = i;
            continue;
        }
        const int index = next++;
        if (index == 0) {
            fs.unpainted = std::find(covered.begin(), covered.end(), uint8_t(0)) != covered.end();
            fs.first = composed;
            fs.firstCovered = covered;
        } else {
            // The rows from y0 to y1 against the frame kept before: where they differ, how many
            // pixels, and the colours of the rows that change into `histogram`.
            struct Rows {
                SamplePiece::Box changed;
                std::size_t pixels = 0;
                bool unpainted = false;
            };
            const auto compare = [&](int y0, int y1, ColorHistogram &histogram) {
                Rows r;
                for (int y = y0; y < y1; ++y) {
                    // Rows kept as one are the same row.
                    if (rows && rows->ids[std::size_t(previousFrame) * H + y] == rows->ids[std::size_t(i) * H + y])
                        continue;
                    if (!sameRows.empty() && sameRows[std::size_t(y)])
                        continue;
                    const uint8_t *a = rows ? rows->row(previousFrame, y) : previous.row(y);
                    const uint8_t *b = rows ? rows->row(i, y) : composed.row(y);
                    const uint8_t *ca = rows ? a + std::size_t(W) * 3 : previousCovered.data() + std::size_t(y) * W;
                    const uint8_t *cb = rows ? b + std::size_t(W) * 3 : covered.data() + std::size_t(y) * W;
                    if (std::memcmp(a, b, std::size_t(W) * 3) == 0 && std::memcmp(ca, cb, std::size_t(W)) == 0)
                        continue;
                    // The palette counts every painted pixel of every frame kept: a row, for as
                    // long as it showed.
                    addPainted(histogram, a, ca, std::size_t(W), uint64_t(index - since[std::size_t(y)]));
                    since[std::size_t(y)] = index;
                    r.pixels += addDifferingPixels(a, ca, b, cb, W, y, r.changed);
                    // Unpainted pixels show in the first frame or in a row that changed.
                    r.unpainted = r.unpainted || std::memchr(cb, 0, std::size_t(W)) != nullptr;
                }
                return r;
            };
            // The lower half on a thread of its own, with a histogram of its own added in the end.
            if (!lowerHistogram)
                lowerHistogram = std::make_unique<ColorHistogram>();
            auto lower = std::async(std::launch::async, compare, H / 2, H, std::ref(*lowerHistogram));
            Rows upper;
            try {
                upper = compare(0, H / 2, fs.histogram);
            } catch (...) {
                lower.wait();
                throw;
            }
            const Rows below = lower.get();
            SamplePiece::Box changed = unionOf(upper.changed, below.changed);
            const std::size_t pixels = upper.pixels + below.pixels;
            fs.unpainted = fs.unpainted || upper.unpainted || below.unpainted;
            if (pixels > 0) {
                fs.changedFrames.push_back(i);
                const bool inSpread = position(changing++) < 1.0 / step;
                const bool inLargest = int(largest.size()) < largestCount || pixels > largest.front()->changedPixels;
                const bool inWide = int(wide.size()) < wideCount ||
                                    staying(changed, pixels) > staying(wide.front()->changed, wide.front()->changedPixels);
                if (lastPiece && !haveMiddle && inRows)
                    lastPiece->laterFrame = i;
                lastPiece.reset();
                if (inSpread || inLargest || inWide) {
                    auto piece = std::make_shared<SamplePiece>();
                    piece->frame = index;
                    piece->changing = changing - 1;
                    piece->changed = changed;
                    piece->changedPixels = pixels;
                    SamplePiece::Box cut = changed;
                    if (haveMiddle && rows) {
                        cut = unionOf(cut, differing(*rows, previousFrame, middleFrame));
                        cut = unionOf(cut, differing(*rows, middleFrame, i));
                    } else if (haveMiddle) {
                        cut = unionOf(cut, differing(previous, previousCovered, middle, middleCovered));
                        cut = unionOf(cut, differing(middle, middleCovered, composed, covered));
                    }
                    cut.x0 &= ~7;
                    cut.y0 &= ~7;
                    piece->hasMiddle = haveMiddle;
                    if (inRows) {
                        piece->cutFrames[0] = previousFrame;
                        piece->cutFrames[1] = i;
                        piece->cutFrames[2] = haveMiddle ? middleFrame : -1;
                        piece->cut = cut;
                        piece->earlierFrame = earlierFrame;
                    } else {
                        std::tie(piece->before, piece->coveredBefore) = cutOut(previous, previousCovered, cut);
                        std::tie(piece->after, piece->coveredAfter) = cutOut(composed, covered, cut);
                        if (haveMiddle)
                            std::tie(piece->middle, piece->coveredMiddle) = cutOut(middle, middleCovered, cut);
                    }
                    if (inRows)
                        lastPiece = piece;
                    // In the rows, a frame held whole costs nothing until it is exported.
                    piece->wholeCopied = inSpread && position(changing - 1) < 1.0 / (kWholeEvery * step);
                    piece->whole = piece->wholeCopied || (inSpread && inRows);
                    if (piece->whole && inRows) {
                        piece->wholeFrames[0] = previousFrame;
                        piece->wholeFrames[1] = i;
                    } else if (piece->whole) {
                        piece->wholeBefore = previous;
                        piece->wholeAfter = composed;
                        piece->wholeCoveredBefore = previousCovered;
                        piece->wholeCoveredAfter = covered;
                    }
                    if (inLargest) {
                        largest.push_back(piece);
                        std::push_heap(largest.begin(), largest.end(), smaller);
                        if (int(largest.size()) > largestCount) {
                            std::pop_heap(largest.begin(), largest.end(), smaller);
                            largest.pop_back();
                        }
                    }
                    if (inWide) {
                        wide.push_back(piece);
                        std::push_heap(wide.begin(), wide.end(), lessStaying);
                        if (int(wide.size()) > wideCount) {
                            std::pop_heap(wide.begin(), wide.end(), lessStaying);
                            wide.pop_back();
                        }
                    }
                    if (inSpread)
                        spread.push_back(std::move(piece));
                    if (spread.size() > 2 * spreadCount) {
                        std::vector<std::shared_ptr<SamplePiece>> half;
                        for (auto &p : spread)
                            if (position(p->changing) < 0.5 / step)
                                half.push_back(std::move(p));
                        spread = std::move(half);
                        step *= 2;
                    }
                }
                earlierFrame = previousFrame;
            }
        }
        std::swap(previous, composed);
        std::swap(previousCovered, covered);
        spare.picture = std::move(composed);
        spare.covered = std::move(covered);
        previousFrame = i;
        haveMiddle = false;
    }
    for (int y = 0; y < H && fs.framesKept > 0; ++y)
        addPainted(fs.histogram, rows ? rows->row(previousFrame, y) : previous.row(y),
                   rows ? rows->row(previousFrame, y) + std::size_t(W) * 3 : previousCovered.data() + std::size_t(y) * W, std::size_t(W),
                   uint64_t(fs.framesKept - since[std::size_t(y)]));
    if (lowerHistogram)
        fs.histogram.add(*lowerHistogram);
    // The pieces kept are cut from the rows by the jobs while the rows stay; else here, the
    // frames whole too (the recording outgrew its budget and goes with this sample).
    const FrameRows *from = rows ? rows : recording.get();
    const bool rowsStay = rows || !recordingFull;
    std::vector<SamplePiece *> toCut;
    for (const auto &pieces : {std::cref(largest), std::cref(wide), std::cref(spread)})
        for (const auto &p : pieces.get())
            if (std::find(toCut.begin(), toCut.end(), p.get()) == toCut.end())
                toCut.push_back(p.get());
    if (!rowsStay)
        for (const auto &p : spread)
            p->whole = p->wholeCopied; // no longer free: copied out of the rows below
    if (rowsStay) {
        fs.rows = rows ? mRows : std::shared_ptr<const FrameRows>(recording);
        for (SamplePiece *p : toCut)
            if (p->cutFrames[0] >= 0)
                p->rows = from;
        toCut.clear();
    }
    // Every other piece on a second thread.
    const auto cutPieces = [&](std::size_t first) {
        for (std::size_t k = first; k < toCut.size(); k += 2) {
            SamplePiece *p = toCut[k];
            if (p->cutFrames[0] >= 0) {
                std::tie(p->before, p->coveredBefore) = cutOut(*from, p->cutFrames[0], p->cut);
                std::tie(p->after, p->coveredAfter) = cutOut(*from, p->cutFrames[1], p->cut);
                if (p->cutFrames[2] >= 0)
                    std::tie(p->middle, p->coveredMiddle) = cutOut(*from, p->cutFrames[2], p->cut);
            }
            if (!rowsStay && p->wholeFrames[0] >= 0 && p->whole) {
                from->picture(p->wholeFrames[0], p->wholeBefore, p->wholeCoveredBefore);
                from->picture(p->wholeFrames[1], p->wholeAfter, p->wholeCoveredAfter);
                p->wholeFrames[0] = p->wholeFrames[1] = -1;
            }
        }
    };
    auto odd = std::async(std::launch::async, cutPieces, std::size_t(1));
    cutPieces(0);
    odd.get();
    // The wide frames are those not among the largest; the spread stands for the frames not among
    // the largest, the wide included (the jobs take them out of it where they hold them apart).
    const auto byFrame = [](const auto &a, const auto &b) { return a->frame < b->frame; };
    const auto among = [](const auto &pieces, const auto &p) { return std::find(pieces.begin(), pieces.end(), p) != pieces.end(); };
    std::sort(largest.begin(), largest.end(), byFrame);
    std::sort(wide.begin(), wide.end(), byFrame);
    fs.wideFromEarlier = rowsStay;
    const auto changingAt = [](const auto &pieces, int changing) {
        return std::any_of(pieces.begin(), pieces.end(), [changing](const auto &p) { return p->changing == changing; });
    };
    for (const auto &p : wide)
        if (!among(largest, p)) {
            if (p->rows && p->earlierFrame >= 0) {
                // A frame after that stands for itself already is not taken twice.
                if (changingAt(largest, p->changing + 1) || changingAt(wide, p->changing + 1))
                    p->laterFrame = -1;
                p->earlierCut = unionOf(p->cut, differing(*p->rows, p->earlierFrame, p->cutFrames[0]));
                if (p->laterFrame >= 0)
                    p->earlierCut = unionOf(p->earlierCut, differing(*p->rows, p->cutFrames[1], p->laterFrame));
                p->earlierCut.x0 &= ~7;
                p->earlierCut.y0 &= ~7;
            } else {
                fs.wideFromEarlier = false;
            }
            fs.wide.push_back(p);
        }
    fs.wideFromEarlier = fs.wideFromEarlier && !fs.wide.empty();
    for (const auto &p : spread)
        if (!among(largest, p))
            fs.spread.push_back(p);
    fs.largest.assign(largest.begin(), largest.end());
    fs.changing = changing;
    fs.othersChanging = changing - int(fs.largest.size());
    mSamples[dropEvery] = std::move(made);
    if (recording && !recordingFull)
        mRows = std::move(recording);
    return *mSamples[dropEvery];
}

std::vector<Exporter::SampleRun *> Exporter::sampleRuns(const std::vector<ExportSettings> &settings, int sampleDrop, int layoutCode, int wideCode,
                                                      std::chrono::steady_clock::time_point start, double budgetMs,
                                                      const std::atomic<bool> *cancel)
{
    const auto layout = SampleLayout(layoutCode);
    const auto wide = WideJobs(wideCode);
    FrameSample &fs = sample(sampleDrop, cancel);
    // What each settings maps the jobs with: the palette the save makes of the frames it keeps.
    struct Way {
        SampleRun *run;
        std::vector<std::vector<SampleCut>> jobs;
        const std::vector<Rgb> *palette;
        bool unpainted;
        std::unique_ptr<PaletteMapper> mapper; // shared by both threads: nearest entries found serve every job
        Dithering dither;
        bool ownTables; // the frames keep colours no one palette holds
        ExportSettings rest;
    };
    std::vector<Way> ways;
    std::vector<SampleRun *> runs;
    std::vector<int> jobFrames;
    for (const ExportSettings &requested : settings) {
        const ExportSettings s = normalized(requested);
        FrameSample &own = sample(s.dropEvery, cancel);
        Way w;
        // Settings that keep every frame, run on the jobs of a sample that drops some, take the
        // frames dropped too: their job is the same stretch of the animation.
        w.jobs = sampleJobs(fs, layout, s.dropEvery != sampleDrop, wide, jobFrames);
        w.palette = &samplePalette(own, reduces(s) ? s.colours : 256);
        w.unpainted = own.unpainted;
        w.mapper = std::make_unique<PaletteMapper>(*w.palette);
        w.dither = reduces(s) ? s.dither : Dithering::None;
        w.ownTables = !reduces(s) && own.histogram.fewColors().empty();
        w.rest = s;
        w.rest.colours = 256;
        w.rest.dropEvery = 0;
        SampleRun &run = mSampleRuns[RunKey{s, sampleDrop, layoutCode, wideCode}];
        if (run.bytes.empty()) {
            run.bytes.assign(w.jobs.size(), SampleRun::kNotDone);
            run.layout = layout;
            run.wide = layout == Pieces && wide != WideInSpread ? fs.wide.size() : 0;
            run.fixed = layout == Pieces ? 1 + fs.largest.size() + run.wide : 1;
            std::size_t wideFrames = run.wide;
            for (const auto &p : run.wide ? fs.wide : decltype(fs.wide){})
                wideFrames += takesLater(*p, wide == WideFromEarlier);
            run.others = layout == WholeFrames ? fs.framesKept - 1 : fs.othersChanging - wideFrames;
            run.frames = jobFrames;
            // The first job is the first frame on the settings' own palette, whatever the frames
            // dropped in the sample: one made for another sample serves (it is the largest job).
            for (auto it = mSampleRuns.lower_bound(RunKey{s, std::numeric_limits<int>::min(), 0});
                 it != mSampleRuns.end() && it->first.settings == s; ++it)
                if (it->first.layout == layoutCode && &it->second != &run && !it->second.bytes.empty() && it->second.bytes[0] >= 0) {
                    run.bytes[0] = it->second.bytes[0];
                    run.header = it->second.header;
                    break;
                }
        }
        w.run = &run;
        runs.push_back(&run);
        ways.push_back(std::move(w));
    }
    const std::size_t count = ways.empty() ? 0 : ways.front().jobs.size();
    // At least the first frame, the largest, the wide and a few of the spread, whatever the time:
    // eight exports of the spread, four a settings when two are compared. A sample of four frames
    // of the spread is a poor one, and the frames of a figure made without a file known are
    // exported at one settings only, in half the time.
    constexpr std::size_t kLeastSpread = 8;
    const std::size_t least =
        std::min(count, (ways.empty() ? 1 : ways.front().run->fixed) + kLeastSpread / std::max<std::size_t>(ways.size(), 1));

    // Each job is a document of its own on a screen no larger than its pieces: the work is what
    // they hold. Two threads take them in order, each job at every settings before the next job,
    // so that the settings compared have the same jobs done whenever the time runs out.
    std::atomic<std::size_t> next{0};
    const std::size_t tasks = count * ways.size();
    auto work = [&] {
        for (std::size_t t; (t = next++) < tasks;) {
            const std::size_t j = t / ways.size();
            Way &w = ways[t % ways.size()];
            // The wide jobs from the frame before the frame before stand for the file's frames
            // by themselves: the settings compared with do without them (kNotRun).
            if (t % ways.size() != 0 && wide == WideFromEarlier && j + w.run->wide >= w.run->fixed && j < w.run->fixed) {
                if (w.run->bytes[j] == SampleRun::kNotDone)
                    w.run->bytes[j] = SampleRun::kNotRun;
                continue;
            }
            if (w.run->bytes[j] >= 0)
                continue;
            const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (j >= least && elapsed > budgetMs)
                return;
            checkpoint(cancel);
            const bool strip = w.rest.level == 1 && !w.ownTables;
            const JobExport e = exportJob(w.jobs[j], *w.palette, w.unpainted, *w.mapper, w.dither,
                                          std::size_t(fs.width) * std::size_t(fs.height), w.rest, cancel, strip, w.ownTables);
            // A job with a frame merged away counts for nothing.
            const long long bytes = std::max<long long>(e.bytes, 0);
            const ExportResult &r = e.result;
            if (j == 0)
                w.run->header = double(r.size()) - double(bytes) - (strip && !r.frameBytes.empty() ? double(r.frameBytes[0]) : 0.0);
            w.run->bytes[j] = bytes;
        }
    };
    auto helper = std::async(std::launch::async, [&] {
        try {
            work();
        } catch (const ExportCancelled &) {
        }
    });
    try {
        work();
    } catch (...) {
        next = tasks;
        helper.wait();
        throw;
    }
    helper.get();
    checkpoint(cancel);
    return runs;
}

namespace {

/** The sample's figures over its first `count` jobs: the first frame, the largest, the wide, the spread and how many frames it stands for. */
struct SampleParts {
    double first = 0, largest = 0, wide = 0, spread = 0;
    std::size_t spreadJobs = 0;
};

} // namespace

std::size_t Exporter::sampledEstimate(const ExportSettings &settings, const std::atomic<bool> *cancel)
{
    const auto start = std::chrono::steady_clock::now();
    const ExportSettings s = normalized(settings);
    // The nearest settings whose exact size is known and that a sample lays out as these: the
    // plain save only beside itself; a file that keeps every frame beside one that drops some,
    // the sample's stretches then taken with and without the frames dropped.
    const ExportSettings *nearest = nullptr;
    const SampleLayout layout = layoutFor(s);
    double best = 0;
    for (const auto &[known, frames] : mFrameSizes) {
        if ((known.level == 0) != (s.level == 0))
            continue;
        if (known.dropEvery != s.dropEvery && !(known.dropEvery == 0 && layout == Pieces))
            continue;
        const double distance = (known.level != s.level) * 300.0 + std::abs(std::log2(double(known.colours) / s.colours)) * 40.0 +
                                (known.dither != s.dither) * 150.0 + (known.dropEvery != s.dropEvery) * 150.0 +
                                std::abs(known.lossy - s.lossy) * (known.level != s.level ? 4 : 1);
        if (!nearest || distance < best) {
            nearest = &known;
            best = distance;
        }
    }
    // The sample run at the known settings as well carries its own error into the ratio and out
    // of it again. But measured on recordings, photographs and drawings, the jobs at the
    // document's own colours come out up to a few per cent off the file's frames (and far off
    // where frames hold tables of their own), while those on a palette of fewer colours are the
    // file's frames, to the byte on most: settings that reduce to another palette, beside a
    // known file of the same frames that does not reduce, are scaled from that file's frames
    // themselves, the error of one side not being there to cancel the other's.
    FrameSample &own = sample(s.dropEvery, cancel);
    const bool fromFile = nearest && layout == Pieces && reduces(s) && !reduces(*nearest) && nearest->dropEvery == s.dropEvery &&
                          mFrameSizes.at(*nearest).size() == std::size_t(1 + own.changing) &&
                          samplePalette(own, s.colours) != samplePalette(own, 256);
    std::vector<ExportSettings> compared{s};
    if (nearest && !fromFile)
        compared.push_back(*nearest);
    // The frames of wide boxes stand for themselves: the optimised save writes them as the jobs
    // do. Level 2 may undo the frame before with its disposal instead, which the jobs show when
    // they start from what showed before it (see FrameSample::wide); where the known file does so
    // about a wide frame, these settings may not, and the wide frames stand for themselves. Such
    // jobs take the time of much of the spread: where frames are dropped, the stretches that lose
    // a frame need it more.
    const auto undoesNearWide = [&] {
        const auto it = nearest ? mFrameDisposals.find(*nearest) : mFrameDisposals.end();
        if (it == mFrameDisposals.end() || it->second.size() != std::size_t(1 + own.changing))
            return false;
        const std::vector<int> &disposals = it->second;
        for (const auto &p : own.wide)
            for (int f = std::max(p->changing - 1, 0); f <= std::min(p->changing + 2, own.changing); ++f)
                if (disposals[std::size_t(f)] == 2 || disposals[std::size_t(f)] == 3)
                    return true;
        return false;
    };
    const WideJobs wide = layout != Pieces                                                  ? WideInSpread
                          : s.level == 1                                                    ? WideApart
                          : own.wideFromEarlier && s.dropEvery == 0 && undoesNearWide() ? WideFromEarlier
                                                                                            : WideInSpread;
    const std::vector<SampleRun *> runs = sampleRuns(compared, s.dropEvery, layout, wide, start, mEstimateMs, cancel);
    const SampleRun &now = *runs[0];
    // The jobs done at every settings compared.
    std::size_t done = 0;
    while (done < now.bytes.size() && std::all_of(runs.begin(), runs.end(), [&](const SampleRun *r) {
               return r->bytes[done] >= 0 || (r != &now && r->bytes[done] == SampleRun::kNotRun);
           }))
        ++done;
    // Extrapolated alone, the spread counts only by a power of two of its first jobs, short of the
    // whole: those are spread evenly over the animation (it comes in bit-reversed order), while a
    // count between two powers weighs some stretches twice. Where the time given leaves the count
    // to the machine's load, the figure then moves by whole halvings of the gaps, not job by job.
    if (!nearest && done < now.bytes.size() && done > now.fixed)
        done = now.fixed + std::bit_floor(done - now.fixed);
    const auto parts = [done](const SampleRun &run) {
        SampleParts p;
        for (std::size_t j = 0; j < done; ++j)
            (j == 0 ? p.first : j + run.wide < run.fixed ? p.largest : j < run.fixed ? p.wide : p.spread) +=
                double(std::max<long long>(run.bytes[j], 0));
        p.spreadJobs = done > run.fixed ? done - run.fixed : 0;
        return p;
    };
    // The sample extrapolated to every frame after the first.
    const auto rest = [&parts](const SampleRun &run) {
        const SampleParts p = parts(run);
        return p.largest + p.wide + (p.spreadJobs ? p.spread * double(run.others) / double(p.spreadJobs) : 0.0);
    };
    if (!nearest)
        return std::size_t(std::llround(now.header + parts(now).first + rest(now)));
    const SampleRun &before = runs.size() > 1 ? *runs[1] : now;
    const double known = double(mSizes.at(*nearest));
    const std::vector<std::size_t> &knownFrames = mFrameSizes.at(*nearest);
    const auto scaled = [](double exact, double to, double from) { return from > 0 ? exact * to / from : exact; };
    const SampleParts a = parts(now), b = parts(before);
    const double first = knownFrames.empty() ? 0.0 : double(knownFrames[0]);
    const double header = known - std::accumulate(knownFrames.begin(), knownFrames.end(), 0.0);

    // Where the known file's frames are the sample's (the same frames kept, written alike), each
    // part of it is scaled by how that part of the sample changed: the first frame, the frames
    // that change most, the others. Else the first frame and all the others.
    const FrameSample &fs = sample(s.dropEvery, cancel);
    std::vector<std::size_t> frames = knownFrames;
    bool sameFrames = nearest->dropEvery == s.dropEvery &&
                      frames.size() == std::size_t(layout == WholeFrames ? fs.framesKept : 1 + fs.changing);
    // Frames dropped, beside a file that keeps them all: each frame kept stands for the stretch
    // of the known file since the frame kept before, the frames dropped in it included, and the
    // stretches are scaled as frames are (a stretch that holds a frame dropped costs about twice
    // another, and a sample with more of one kind than the animation must not weigh it more).
    // The frames of the known file are those of the sample that keeps every frame.
    // Stretches that hold more than one frame of the known file: those lose a frame, the others
    // are the same frame on a palette of a few frames fewer. The two change unlike each other.
    std::vector<uint8_t> merged(frames.size(), 0);
    std::vector<std::size_t> lastKnown; // per stretch, the last frame of the known file it holds
    const auto all = mSamples.find(0);
    if (!sameFrames && layout == Pieces && nearest->dropEvery == 0 && s.dropEvery >= 2 && all != mSamples.end() &&
        knownFrames.size() == 1 + all->second->changedFrames.size() && fs.changedFrames.size() == std::size_t(fs.changing)) {
        const std::vector<int> &every = all->second->changedFrames;
        frames.assign(1 + fs.changedFrames.size(), 0);
        merged.assign(frames.size(), 0);
        frames[0] = knownFrames[0];
        lastKnown.assign(frames.size(), 0);
        std::size_t k = 0; // the next frame of the known file, after its first
        for (std::size_t j = 0; j < fs.changedFrames.size(); ++j) {
            for (std::size_t from = k; k < every.size() && every[k] <= fs.changedFrames[j]; ++k) {
                frames[1 + j] += knownFrames[1 + k];
                merged[1 + j] = k > from;
            }
            lastKnown[1 + j] = k;
        }
        sameFrames = true;
    }
    if (!sameFrames) {
        const double estimate = header + now.header - before.header + scaled(first, a.first, b.first) +
                                scaled(known - header - first, rest(now), rest(before));
        return std::size_t(std::llround(std::max(0.0, estimate)));
    }
    std::vector<bool> other(frames.size(), true);
    other[0] = false;
    double largest = 0, wideBytes = 0;
    if (layout == Pieces) {
        for (const auto &p : fs.largest) {
            largest += double(frames[std::size_t(1 + p->changing)]);
            other[std::size_t(1 + p->changing)] = false;
        }
        for (const auto &p : now.wide ? fs.wide : decltype(fs.wide){})
            for (int f = 1 + p->changing; f <= 1 + p->changing + takesLater(*p, wide == WideFromEarlier); ++f) {
                wideBytes += double(frames[std::size_t(f)]);
                other[std::size_t(f)] = false;
            }
    }
    // What a job is scaled from: its bytes at the known settings, or the file's frame itself.
    const auto knownBytes = [&](std::size_t j) {
        const int f = j < now.frames.size() ? now.frames[j] : -1;
        return fromFile && f >= 0 && std::size_t(f) < frames.size() ? double(frames[std::size_t(f)]) : double(before.bytes[j]);
    };
    double largestFrom = 0, wideFrom = 0;
    for (std::size_t j = 1; j < now.fixed && j < done; ++j)
        (j + now.wide < now.fixed ? largestFrom : wideFrom) += knownBytes(j);
    // The others, each frame of the known file scaled as the jobs of the spread whose frames cost
    // about as much there: a panel redrawn and a pointer moved change differently with the
    // settings, and a spread that happens to hold more of one kind than the animation does must
    // not weigh it more. The weight falls off with the ratio of the two sizes; a little of every
    // job stays, for frames unlike any of the spread.
    // A stretch is scaled by the jobs of its own kind (merged or not) when any was done.
    struct Seen {
        double logSize, to, from;
        bool merged;
    };
    std::vector<Seen> seen;
    bool seenKind[2] = {false, false};
    for (std::size_t j = now.fixed; j < done && j < now.frames.size(); ++j)
        if (const int f = now.frames[j]; f >= 0 && std::size_t(f) < frames.size()) {
            seen.push_back(Seen{std::log(std::max(double(frames[std::size_t(f)]), 1.0)), double(now.bytes[j]), knownBytes(j),
                                merged[std::size_t(f)] != 0});
            seenKind[seen.back().merged] = true;
        }
    // A frame that the known file draws from what showed before the frame before it, which that
    // frame's disposal puts back: where the frames dropped take away what it put back, the file
    // draws the frame otherwise, at a cost its known bytes do not tell. A few such frames are
    // exported alone, each from what shows before the frame before in this file.
    double undone = 0;
    if (!lastKnown.empty() && s.level == 2 && fs.rows && mFrameDisposals.count(*nearest)) {
        const std::vector<int> &disposals = mFrameDisposals.at(*nearest);
        const FrameRows &rows = *fs.rows;
        const std::vector<Rgb> &palette = samplePalette(own, s.colours);
        const PaletteMapper mapper(palette);
        ExportSettings rest = s;
        rest.colours = 256;
        rest.dropEvery = 0;
        constexpr int kMostUndone = 4;
        int taken = 0;
        for (std::size_t j = 1; j < fs.changedFrames.size() && taken < kMostUndone; ++j) {
            const std::size_t stretch = 1 + j, k = lastKnown[stretch];
            if (merged[stretch] || !merged[stretch - 1] || !other[stretch] || k < 2 || k - 1 >= disposals.size() ||
                disposals[k - 1] != 3)
                continue;
            const int earlier = j >= 2 ? fs.changedFrames[j - 2] : 0, before = fs.changedFrames[j - 1], after = fs.changedFrames[j];
            SamplePiece::Box box = unionOf(differing(rows, earlier, before), differing(rows, before, after));
            box.x0 &= ~7;
            box.y0 &= ~7;
            const long long bytes = exportJob({{nullptr, nullptr, box, true, &rows, earlier},
                                               {nullptr, nullptr, box, true, &rows, before},
                                               {nullptr, nullptr, box, false, &rows, after}},
                                              palette, own.unpainted, mapper, s.dither, std::size_t(own.width) * std::size_t(own.height),
                                              rest, cancel)
                                        .bytes;
            ++taken;
            if (bytes >= 0) {
                undone += double(bytes);
                other[stretch] = false;
            }
        }
    }
    double others = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (!other[f])
            continue;
        const double size = double(frames[f]), logSize = std::log(std::max(size, 1.0));
        const bool kind = merged[f] != 0;
        constexpr double kWidth = 0.5; // in the log of the size: a weight of 0.38 at twice or half the size
        double to = 0, from = 0;
        for (const Seen &j : seen) {
            if (seenKind[kind] && j.merged != kind)
                continue;
            const double d = (logSize - j.logSize) / kWidth;
            const double w = std::exp(-0.5 * d * d) + 1e-3;
            to += w * j.to;
            from += w * j.from;
        }
        others += seen.empty() ? scaled(size, a.spread, b.spread) : scaled(size, to, from);
    }
    // Beside such a file, the sample's own first frame and header stand for the file's, with the
    // loop setting the save writes before the first frame.
    const double opening = fromFile ? now.header + a.first + (loopOf(*mDocument) ? kLoopBytes : 0.0)
                                    : header + now.header - before.header + scaled(first, a.first, b.first);
    const double wideEstimate = wide == WideFromEarlier ? a.wide : scaled(wideBytes, a.wide, wideFrom);
    const double estimate = opening + scaled(largest, a.largest, largestFrom) + wideEstimate + others + undone;
    return std::size_t(std::llround(std::max(0.0, estimate)));
}

std::size_t Exporter::quickEstimate(const ExportSettings &settings, const std::atomic<bool> *cancel)
{
    const ExportSettings s = normalized(settings);
    if (auto it = mSizes.find(s); it != mSizes.end())
        return it->second;
    // Small animations are exported whole in less time than the sample takes to make; where no
    // colour is reduced and the codes are lossless, animations of twice as many pixels too (the
    // reduction or the lossy search takes two to three times the export's time).
    const double pixels = double(mDocument->header.width) * mDocument->header.height * mFrames;
    const double small = !reduces(s) && s.lossy == 0 ? 8e6 : 4e6;
    if (pixels <= small)
        return exact(s, cancel)->size();
    return sampledEstimate(s, cancel);
}

FitResult Exporter::fitUnder(const ExportSettings &start, std::size_t maxBytes, const std::atomic<bool> *cancel,
                             const std::function<void(const ExportSettings &)> &onStep)
{
    FitResult best;
    best.framesBefore = mFrames;
    auto size = [&](const ExportSettings &s) {
        // Sizes known from before need no export.
        const auto known = mSizes.find(normalized(s));
        if (known == mSizes.end() && onStep)
            onStep(s);
        const std::size_t bytes = known != mSizes.end() ? known->second : exact(s, cancel)->size();
        // Kept for when nothing fits: the smallest file tried.
        if (best.size == 0 || bytes < best.size) {
            best.settings = normalized(s);
            best.size = bytes;
        }
        return bytes;
    };
    auto attempt = [&](const ExportSettings &s) { return size(s) <= maxBytes; };
    auto roughlyFits = [&](const ExportSettings &s) { return quickEstimate(s, cancel) <= maxBytes; };

    /**
     * Along one setting, from `fails` (known too big) to `fits` (known to fit), the value nearest
     * `fails` that fits, to within `tolerance`, by bisection on exact sizes. When `guided`, quick
     * figures narrow the range first and the exact search starts at their guess and its neighbour,
     * which brackets the answer when the guess is close.
     */
    auto nearestFitting = [&](int fails, int fits, int tolerance, bool guided, const std::function<ExportSettings(int)> &at) {
        const int direction = fits > fails ? 1 : -1;
        const auto value = [&](int distance) { return at(fails + direction * distance); };
        int lo = 0, hi = (fits - fails) * direction; // distances from `fails`: lo too big, hi fits
        int probe = (lo + hi) / 2;
        if (guided) {
            int qlo = lo, qhi = hi;
            while (qhi - qlo > tolerance) {
                const int mid = (qlo + qhi) / 2;
                (roughlyFits(value(mid)) ? qhi : qlo) = mid;
            }
            probe = qhi;
        }
        for (bool first = true; hi - lo > tolerance; first = false) {
            probe = std::clamp(probe, lo + 1, hi - 1);
            const bool fit = attempt(value(probe));
            (fit ? hi : lo) = probe;
            probe = guided && first ? (fit ? probe - tolerance : probe + tolerance) : (lo + hi) / 2;
        }
        return value(hi);
    };

    // The lowest lossy value that fits at these settings, when the highest does.
    auto lowestLossy = [&](ExportSettings s) -> std::optional<ExportSettings> {
        const int from = s.lossy;
        s.lossy = kMaxLossy;
        if (!attempt(s))
            return std::nullopt;
        ExportSettings at = s;
        at.lossy = from;
        if (attempt(at))
            return at;
        // Sizes wander a little with the value: bisection on exact sizes beats any guess there;
        // a step of 2 is finer than anyone sees.
        return nearestFitting(from, kMaxLossy, 2, false, [s](int lossy) {
            ExportSettings x = s;
            x.lossy = lossy;
            return x;
        });
    };

    ExportSettings s = normalized(start);
    auto finish = [&](const ExportSettings &found) {
        best.settings = normalized(found);
        best.size = exact(found, cancel)->size();
        best.met = best.size <= maxBytes;
        const int n = found.dropEvery;
        best.framesKept = n >= 2 ? mFrames - mFrames / n : mFrames;
        return best;
    };
    if (attempt(s))
        return finish(s);
    s.level = 2;
    // Quick figures pass over colour counts that are plainly too many (the margin covers their error).
    constexpr double kMargin = 1.15;
    for (int colours = s.colours;; colours = colours / 2) {
        ExportSettings at = s;
        at.colours = std::max(2, colours);
        at.lossy = kMaxLossy;
        const bool hopeless = at.colours > 2 && at.colours != s.colours &&
                              double(quickEstimate(at, cancel)) > kMargin * double(maxBytes);
        at.lossy = s.lossy;
        if (!hopeless)
            if (auto found = lowestLossy(at))
                return finish(*found);
        if (at.colours <= 2)
            break;
    }
    // Fewest frames dropped that fits: every n-th for the largest n that fits.
    s.colours = 2;
    s.lossy = kMaxLossy;
    if (mFrames >= 2) {
        ExportSettings at = s;
        at.dropEvery = 2;
        if (attempt(at)) {
            // Dropping every (frames + 1)-th drops nothing: known too big.
            return finish(nearestFitting(mFrames + 1, 2, 1, true, [this, s](int n) {
                ExportSettings x = s;
                x.dropEvery = n > mFrames ? 0 : n;
                return x;
            }));
        }
    }
    return finish(best.settings);
}

} // namespace doc
