/*
 * Builds palettes for RGB pictures and maps pictures onto them. ColorHistogram counts exact
 * colours in a small open-addressed table until a 257th distinct colour arrives, then spills
 * everything into cells of 6 bits per channel that keep a pixel count and channel sums.
 * bestPalette turns the cells into weighted mean points, splits them into boxes by least squared
 * error, refines the box means with Lloyd passes, then rounds and drops duplicates. PaletteMapper
 * keeps one palette and a mutex-guarded pool of NearestColorLookup objects, lending one to each
 * map or ditherChanges call, which map by nearest colour, an 8×8 ordered matrix or serpentine
 * Floyd–Steinberg. changesToDither bounds what changed between two pictures, and reducePicture
 * chooses between the octree reduction and this histogram path.
 */
#include "quantize_quality.h"

#include "gif_error.h"
#include "quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace doc {

namespace {

// Each channel keeps its top 6 bits, giving 2^18 = 262144 cells once the histogram spills.
constexpr int kCellBits = 6;
constexpr std::size_t kCellCount = std::size_t(1) << (3 * kCellBits);
// Distinct colours counted exactly before the histogram falls back to cells.
constexpr std::size_t kMaxExact = 256;

// Packs the three truncated channels as r:g:b, six bits each; for (200, 100, 50), s = 2 gives 50
// << 12 | 25 << 6 | 12 = 206412.
std::size_t cellOf(const uint8_t *p)
{
    constexpr int s = 8 - kCellBits;
    return std::size_t(p[0] >> s) << (2 * kCellBits) | std::size_t(p[1] >> s) << kCellBits | std::size_t(p[2] >> s);
}

/** One cell's colours, as their mean and how many pixels they cover. */
struct Point {
    // The weighted mean colour of the cell, in 0..255 per channel.
    std::array<float, 3> c;
    // The number of pixels behind the mean, which weights every sum and error.
    double w;
};

float distance2(const std::array<float, 3> &a, const std::array<float, 3> &b)
{
    const float dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

/** Weight, weighted sums and weighted sum of squares of a set of points: enough for its squared error. */
struct Moments {
    double w = 0, s[3] = {0, 0, 0}, q = 0;

    void add(const Point &p)
    {
        w += p.w;
        for (int a = 0; a < 3; ++a) {
            s[a] += p.w * p.c[std::size_t(a)];
            q += p.w * double(p.c[std::size_t(a)]) * p.c[std::size_t(a)];
        }
    }
    void add(const Moments &m)
    {
        w += m.w;
        for (int a = 0; a < 3; ++a)
            s[a] += m.s[a];
        q += m.q;
    }
    // Weighted squared distance of the points from their mean, as q − |s|²/w; red values 0 and 2
    // at weight 1 give 4 − 2²/2 = 2. Clamped at zero because rounding can leave the difference
    // slightly negative.
    double error() const
    {
        if (w <= 0)
            return 0;
        return std::max(0.0, q - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w);
    }
};

/** A range of points that becomes one palette entry, split further while it costs most. */
struct Box {
    std::size_t begin, end;
    Moments m;
    bool splittable = true;
};

Moments momentsOf(const std::vector<Point> &points, std::size_t begin, std::size_t end)
{
    Moments m;
    for (std::size_t i = begin; i < end; ++i)
        m.add(points[i]);
    return m;
}

/**
 * Splits a box in two along the channel and at the level that leave the least squared error in
 * the halves together (levels bucketed by whole values, so a split is linear in the box's size).
 * Returns false when every point falls in one bucket on every channel.
 */
bool splitBox(std::vector<Point> &points, Box &box, Box &other)
{
    double bestError = std::numeric_limits<double>::infinity();
    int bestAxis = -1, bestLevel = 0;
    // Buckets are indexed by the truncated channel value, the same int() cut the partition below
    // uses, so a chosen level splits the points exactly as measured.
    std::array<Moments, 256> buckets;
    for (int axis = 0; axis < 3; ++axis) {
        buckets.fill(Moments{});
        for (std::size_t i = box.begin; i < box.end; ++i)
            buckets[std::size_t(std::clamp(int(points[i].c[std::size_t(axis)]), 0, 255))].add(points[i]);
        Moments left;
        // Stops before 255 because a cut at the top level would leave the right half empty.
        for (int level = 0; level < 255; ++level) {
            left.add(buckets[std::size_t(level)]);
            // A cut with nothing on the left is no split.
            if (left.w <= 0)
                continue;
            // Once the left holds all the weight, no later level leaves anything on the right.
            if (left.w >= box.m.w)
                break;
            // The right half is the box's moments minus the prefix, so each level costs constant
            // time rather than a pass over the points.
            Moments right = box.m;
            right.w -= left.w;
            for (int a = 0; a < 3; ++a)
                right.s[a] -= left.s[a];
            right.q -= left.q;
            const double error = left.error() + right.error();
            if (error < bestError) {
                bestError = error;
                bestAxis = axis;
                bestLevel = level;
            }
        }
    }
    // No level on any channel had weight on both sides: every point shares one bucket per channel.
    if (bestAxis < 0)
        return false;
    const auto middle = std::partition(points.begin() + std::ptrdiff_t(box.begin), points.begin() + std::ptrdiff_t(box.end),
                                       [&](const Point &p) { return int(p.c[std::size_t(bestAxis)]) <= bestLevel; });
    const std::size_t cut = std::size_t(middle - points.begin());
    // Set before box is overwritten, since it needs the old box.end; the moments of both halves
    // are summed again from the points rather than from the bucket prefix.
    other = Box{cut, box.end, momentsOf(points, cut, box.end)};
    box = Box{box.begin, cut, momentsOf(points, box.begin, cut)};
    return true;
}

/** The starting palette: boxes split, the costliest first, until there are enough. */
std::vector<std::array<float, 3>> splitPalette(std::vector<Point> &points, int maxColors)
{
    std::vector<Box> boxes{Box{0, points.size(), momentsOf(points, 0, points.size())}};
    // Each round splits the box with the largest error; the loop can end early, leaving fewer
    // centres than maxColors.
    while (int(boxes.size()) < maxColors) {
        Box *worst = nullptr;
        for (Box &b : boxes)
            if (b.splittable && b.end - b.begin > 1 && (worst == nullptr || b.m.error() > worst->m.error()))
                worst = &b;
        // With no error left anywhere, more entries would only repeat colours.
        if (worst == nullptr || worst->m.error() <= 0)
            break;
        Box other{};
        if (!splitBox(points, *worst, other)) {
            // Flagged so the next round picks another box instead of trying this one again.
            worst->splittable = false;
            continue;
        }
        boxes.push_back(other);
    }
    std::vector<std::array<float, 3>> centres;
    for (const Box &b : boxes)
        centres.push_back({float(b.m.s[0] / b.m.w), float(b.m.s[1] / b.m.w), float(b.m.s[2] / b.m.w)});
    return centres;
}

/**
 * Lloyd passes: every point goes to its nearest centre in RGB (the distance the mapping uses),
 * every centre moves to the mean of its points; a centre left with no point is moved onto the
 * point that costs most, so no entry is wasted. Stops when a pass gains less than 0.1 %.
 */
void refine(const std::vector<Point> &points, std::vector<std::array<float, 3>> &centres)
{
    constexpr int kMaxPasses = 12;
    const std::size_t k = centres.size();
    // Each point's centre from the last pass, the first guess of the next; all start at centre 0.
    std::vector<uint32_t> owner(points.size(), 0);
    // Kept so an empty centre can be moved onto the point that costs most.
    std::vector<float> cost(points.size(), 0);
    std::vector<uint32_t> order(k);
    std::vector<float> keys(k);
    // Infinite, so the first pass never stops the loop.
    double lastError = std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // Centres sorted by r + g + b: |Δ(r + g + b)|² ≤ 3 × squared distance, which bounds the search.
        for (std::size_t i = 0; i < k; ++i)
            order[i] = uint32_t(i);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return centres[a][0] + centres[a][1] + centres[a][2] < centres[b][0] + centres[b][1] + centres[b][2];
        });
        for (std::size_t i = 0; i < k; ++i)
            keys[i] = centres[order[i]][0] + centres[order[i]][1] + centres[order[i]][2];

        std::vector<Moments> sums(k);
        double error = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point &p = points[i];
            const float key = p.c[0] + p.c[1] + p.c[2];
            // Starting from the previous owner's distance gives a tight bound before the search
            // begins.
            uint32_t best = owner[i];
            float bestD = distance2(p.c, centres[best]);
            // The first centre in sum order whose key is not below the point's; the walks go up
            // from here and down from just before it.
            const std::size_t start = std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
            // Walks outward from the key; false once no centre further on can be nearer.
            auto consider = [&](std::size_t j) {
                const float dk = keys[j] - key;
                // By Cauchy–Schwarz |Δ(r+g+b)|² ≤ 3·d²: with bestD = 12 and a key 7 away, 49 > 36,
                // so that centre and all further ones are at least 49/3 away and none can win.
                if (dk * dk > 3 * bestD)
                    return false;
                const float d = distance2(p.c, centres[order[j]]);
                // Ties go to the lower centre index, so the result does not depend on the walk's
                // order.
                if (d < bestD || (d == bestD && order[j] < best)) {
                    bestD = d;
                    best = order[j];
                }
                return true;
            };
            for (std::size_t j = start; j < k && consider(j); ++j) {
            }
            // j-- > 0 visits start−1 down to 0 without unsigned wrap.
            for (std::size_t j = start; j-- > 0 && consider(j);) {
            }
            owner[i] = best;
            cost[i] = float(p.w) * bestD;
            error += cost[i];
            sums[best].add(p);
        }
        // Centres move only after every point has been assigned, so all points in a pass are
        // measured against the same centres.
        for (std::size_t c = 0; c < k; ++c) {
            if (sums[c].w > 0) {
                centres[c] = {float(sums[c].s[0] / sums[c].w), float(sums[c].s[1] / sums[c].w), float(sums[c].s[2] / sums[c].w)};
                continue;
            }
            // An empty centre takes the point that costs most; zeroing that cost makes a second
            // empty centre take a different point.
            const auto costliest = std::max_element(cost.begin(), cost.end());
            if (costliest == cost.end() || *costliest <= 0)
                continue;
            const std::size_t i = std::size_t(costliest - cost.begin());
            centres[c] = points[i].c;
            owner[i] = uint32_t(c);
            *costliest = 0;
        }
        // Stops once a pass improves the error by less than 0.1 %, or after kMaxPasses.
        if (error >= lastError * 0.999)
            break;
        lastError = error;
    }
}

// Rounds to the nearest level and clamps to 0..255.
uint8_t toChannel(float v)
{
    return uint8_t(std::clamp(int(std::lround(v)), 0, 255));
}

void mapNearest(const Picture &picture, NearestColorLookup &lookup, Picture &out)
{
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t *p = picture.row(y);
        uint8_t *o = out.row(y);
        // Runs of one colour reuse the index found last, so the lookup is asked once per run in
        // each row.
        uint32_t lastKey = 0xFFFFFFFFu; // never a 24-bit colour
        uint8_t lastIndex = 0;
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (key != lastKey) {
                lastKey = key;
                lastIndex = lookup.indexOf(p[0], p[1], p[2]);
            }
            o[x] = lastIndex;
        }
    }
}

void mapOrdered(const Picture &picture, NearestColorLookup &lookup, Picture &out)
{
    static constexpr int kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t *p = picture.row(y);
        uint8_t *o = out.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            // About a palette step's worth of spread: 256 colours leave steps of some 16 levels.
            const int offset = (kBayer[y & 7][x & 7] - 32) / 4;
            o[x] = lookup.indexOf(uint8_t(std::clamp(p[0] + offset, 0, 255)), uint8_t(std::clamp(p[1] + offset, 0, 255)),
                                  uint8_t(std::clamp(p[2] + offset, 0, 255)));
        }
    }
}

/**
 * Floyd–Steinberg in sixteenths over a rectangle of `out`, rows alternately left to right and right
 * to left. With `before`, a pixel that is the same there keeps the index `out` already holds (its
 * error still spreads to its neighbours), so what two pictures share keeps its dither. With
 * `holes`, an unpainted pixel takes their index and no error, and one that was unpainted before
 * is chosen again.
 */
void floydSteinberg(const Picture &picture, const Picture *before, NearestColorLookup &lookup, const std::vector<Rgb> &palette,
                    Picture &out, int x0, int y0, int w, int h, const Holes *holes = nullptr)
{
    // One spare entry at each end holds error pushed past the row's edges, so x + 1 ± step always
    // indexes inside; current carries error into this row, below into the next.
    std::vector<int> current(std::size_t(w + 2) * 3, 0), below(std::size_t(w + 2) * 3, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t *p = picture.row(y0 + y) + 3 * x0;
        const uint8_t *was = before ? before->row(y0 + y) + 3 * x0 : nullptr;
        uint8_t *o = out.row(y0 + y) + x0;
        const std::size_t rowAt = std::size_t(y0 + y) * std::size_t(picture.width()) + std::size_t(x0);
        const uint8_t *painted = holes ? holes->after + rowAt : nullptr;
        const uint8_t *paintedBefore = holes && holes->before ? holes->before + rowAt : nullptr;
        // Even rows go left to right and odd rows back, so error does not pile up on one side.
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        // The buffer swapped in from two rows ago is cleared before it gathers the next row's
        // error.
        std::fill(below.begin(), below.end(), 0);
        for (int i = 0; i < w; ++i) {
            const int x = forward ? i : w - 1 - i;
            if (painted && !painted[x]) {
                // A hole shows what is behind the frame: it has no colour to miss.
                o[x] = uint8_t(holes->index);
                // Skipping leaves the hole's own incoming error unspread and sends none to its
                // neighbours.
                continue;
            }
            const int *err = &current[std::size_t(x + 1) * 3];
            int want[3];
            for (int c = 0; c < 3; ++c)
                want[c] = std::clamp(p[3 * x + c] + err[c] / 16, 0, 255);
            // An unchanged pixel keeps the index already in out, which must hold the earlier
            // mapping; the error is still measured against that kept colour.
            if (!was || std::memcmp(p + 3 * x, was + 3 * x, 3) != 0 || (paintedBefore && !paintedBefore[x]))
                o[x] = lookup.indexOf(uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2]));
            // The index is clamped to the palette, so an index left in out beyond it still reads a
            // colour.
            const Rgb got = palette[std::min<std::size_t>(o[x], palette.size() - 1)];
            const int e[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
            for (std::size_t c = 0; c < 3; ++c) {
                // Weights 7 ahead, 3 behind below, 5 below and 1 ahead below add to 16; step flips
                // ahead and behind on reversed rows.
                current[std::size_t(x + 1 + step) * 3 + c] += e[c] * 7;
                below[std::size_t(x + 1 - step) * 3 + c] += e[c] * 3;
                below[std::size_t(x + 1) * 3 + c] += e[c] * 5;
                below[std::size_t(x + 1 + step) * 3 + c] += e[c];
            }
        }
        std::swap(current, below);
    }
}

constexpr int kSlotBits = 12; // 4096 slots for at most 257 colours: probes stay short
// Marks a free slot; entry indices never go above 256.
constexpr uint16_t kEmpty = 0xFFFF;

std::size_t slotOf(uint32_t key)
{
    // Multiplicative hash keeping the top kSlotBits bits of the 32-bit product.
    return std::size_t((key * 2654435761u) >> (32 - kSlotBits));
}

Rgb rgbOf(uint32_t key)
{
    return Rgb{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
}

} // namespace

ColorHistogram::ColorHistogram()
    : mSlots(std::size_t(1) << kSlotBits, kEmpty)
{
}

// Returns the count for key, adding it at zero if new, or null once the histogram has spilled,
// including when this key is the 257th colour that causes the spill.
uint64_t *ColorHistogram::countOf(uint32_t key)
{
    if (!mCells.empty())
        return nullptr;
    // Linear probing with wraparound; at most 256 of the 4096 slots are taken, so a free slot is
    // always found.
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & ((std::size_t(1) << kSlotBits) - 1)) {
        const uint16_t index = mSlots[slot];
        if (index == kEmpty) {
            if (mKeys.size() >= kMaxExact) {
                spill();
                return nullptr;
            }
            mSlots[slot] = uint16_t(mKeys.size());
            mKeys.push_back(key);
            mCounts.push_back(0);
            return &mCounts.back();
        }
        if (mKeys[index] == key)
            return &mCounts[index];
    }
}

void ColorHistogram::spill()
{
    // From here mCells is not empty, which every later countOf call takes as the sign to return
    // null.
    mCells.resize(kCellCount);
    for (std::size_t i = 0; i < mKeys.size(); ++i) {
        const Rgb c = rgbOf(mKeys[i]);
        const uint8_t p[3] = {c.r, c.g, c.b};
        Cell &cell = mCells[cellOf(p)];
        cell.n += mCounts[i];
        cell.r += mCounts[i] * c.r;
        cell.g += mCounts[i] * c.g;
        cell.b += mCounts[i] * c.b;
    }
    mKeys.clear();
    mCounts.clear();
    // The hash table is dropped too; only the cells count from now on.
    mSlots.clear();
}

void ColorHistogram::add(const Picture &rgb24)
{
    for (int y = 0; y < rgb24.height(); ++y)
        add(rgb24.row(y), std::size_t(rgb24.width()), 1);
}

// Adds times to the count of each of pixels RGB triples, so a repeated row can be counted once
// with its repeat count.
void ColorHistogram::add(const uint8_t *rgb, std::size_t pixels, uint64_t times)
{
    // Runs of one colour are the rule in screen content: the count found last serves again.
    uint32_t last = 0xFFFFFFFFu;
    uint64_t *count = nullptr;
    std::size_t x = 0;
    for (; x < pixels && mCells.empty(); ++x, rgb += 3) {
        const uint32_t key = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        if (key != last) {
            // The break comes before ++x, so the pixel that caused the spill is counted again by
            // the cell loop below rather than lost.
            if (!(count = countOf(key)))
                break;
            last = key;
        }
        *count += times;
    }
    for (; x < pixels; ++x, rgb += 3) {
        Cell &c = mCells[cellOf(rgb)];
        c.n += times;
        c.r += times * rgb[0];
        c.g += times * rgb[1];
        c.b += times * rgb[2];
    }
}

// Merges another histogram; this one spills if the other has spilled or if their exact colours
// together pass kMaxExact.
void ColorHistogram::add(const ColorHistogram &other)
{
    for (std::size_t i = 0; i < other.mKeys.size(); ++i) {
        if (uint64_t *count = countOf(other.mKeys[i])) {
            *count += other.mCounts[i];
            continue;
        }
        const Rgb c = rgbOf(other.mKeys[i]);
        const uint8_t p[3] = {c.r, c.g, c.b};
        // Reached only after countOf returned null, which happens only once mCells exists.
        Cell &cell = mCells[cellOf(p)];
        cell.n += other.mCounts[i];
        cell.r += other.mCounts[i] * c.r;
        cell.g += other.mCounts[i] * c.g;
        cell.b += other.mCounts[i] * c.b;
    }
    if (other.mCells.empty())
        return;
    if (mCells.empty())
        spill();
    for (std::size_t i = 0; i < kCellCount; ++i) {
        mCells[i].n += other.mCells[i].n;
        mCells[i].r += other.mCells[i].r;
        mCells[i].g += other.mCells[i].g;
        mCells[i].b += other.mCells[i].b;
    }
}

// The exact colours ordered by packed key, that is by red, then green, then blue; empty after a
// spill or when nothing was counted, and callers read empty as "not exact".
std::vector<Rgb> ColorHistogram::fewColors() const
{
    std::vector<Rgb> colors;
    if (!mCells.empty())
        return colors;
    std::vector<uint32_t> keys = mKeys;
    std::sort(keys.begin(), keys.end());
    for (uint32_t key : keys)
        colors.push_back(rgbOf(key));
    return colors;
}

std::vector<Rgb> ColorHistogram::bestPalette(int maxColors) const
{
    // Requests outside 1..256 are clamped.
    maxColors = std::clamp(maxColors, 1, 256);
    // When every exact colour fits, they are the palette as they are, with no search.
    if (std::vector<Rgb> few = fewColors(); !few.empty() && int(few.size()) <= maxColors)
        return few;
    // The cells' means, in the cells' order; the exact colours are gathered into cells alike.
    std::vector<std::pair<std::size_t, Cell>> cells;
    if (mCells.empty()) {
        for (std::size_t i = 0; i < mKeys.size(); ++i) {
            const Rgb c = rgbOf(mKeys[i]);
            const uint8_t p[3] = {c.r, c.g, c.b};
            cells.push_back({cellOf(p), Cell{mCounts[i], mCounts[i] * c.r, mCounts[i] * c.g, mCounts[i] * c.b}});
        }
        // Sorted by cell so equal cells sit together and the loop below merges them into one
        // entry; the points are therefore cell means, not the exact colours.
        std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (kept > 0 && cells[kept - 1].first == cells[i].first) {
                Cell &into = cells[kept - 1].second;
                into.n += cells[i].second.n;
                into.r += cells[i].second.r;
                into.g += cells[i].second.g;
                into.b += cells[i].second.b;
            } else {
                cells[kept++] = cells[i];
            }
        }
        cells.resize(kept);
    } else {
        for (std::size_t i = 0; i < kCellCount; ++i)
            if (mCells[i].n)
                cells.push_back({i, mCells[i]});
    }
    std::vector<Point> points;
    for (const auto &[index, c] : cells)
        if (c.n)
            points.push_back(Point{{float(double(c.r) / double(c.n)), float(double(c.g) / double(c.n)), float(double(c.b) / double(c.n))},
                                   double(c.n)});
    // Nothing was counted, so there is nothing to fit.
    if (points.empty())
        return {};
    std::vector<std::array<float, 3>> centres = splitPalette(points, maxColors);
    refine(points, centres);
    std::vector<Rgb> palette;
    for (const auto &c : centres) {
        const Rgb rgb{toChannel(c[0]), toChannel(c[1]), toChannel(c[2])};
        // Rounding can bring two centres onto one colour; the copy is dropped, so the palette may
        // be shorter than maxColors.
        if (std::find(palette.begin(), palette.end(), rgb) == palette.end())
            palette.push_back(rgb);
    }
    return palette;
}

PaletteMapper::PaletteMapper(std::vector<Rgb> palette)
    : mPalette(std::move(palette))
{
    // An empty palette gets one default entry, so lookups and the dither's palette.size() − 1
    // always have a colour.
    if (mPalette.empty())
        mPalette.push_back(Rgb{});
}

PaletteMapper::~PaletteMapper() = default;

// Lookups are taken from the idle pool under the lock, but a new one is built outside it, so
// callers on other threads are not held up by construction.
std::unique_ptr<NearestColorLookup> PaletteMapper::takeLookup() const
{
    {
        const std::lock_guard lock(mMutex);
        if (!mIdle.empty()) {
            std::unique_ptr<NearestColorLookup> lookup = std::move(mIdle.back());
            mIdle.pop_back();
            return lookup;
        }
    }
    return std::make_unique<NearestColorLookup>(mPalette);
}

// Returns a lookup to the pool for the next call; each call holds its own lookup while it maps.
void PaletteMapper::giveBack(std::unique_ptr<NearestColorLookup> lookup) const
{
    const std::lock_guard lock(mMutex);
    mIdle.push_back(std::move(lookup));
}

std::optional<ChangedRect> changesToDither(const Picture &before, const Picture &after, std::size_t screenPixels, const Holes *holes)
{
    // Pictures of different sizes cannot be compared pixel by pixel.
    if (before.width() != after.width() || before.height() != after.height())
        return std::nullopt;
    const std::size_t W = std::size_t(after.width());
    const std::size_t rowBytes = W * 3;
    // Pixel x of row y differs in colour, or in being painted.
    const auto differs = [&](int y, int x) {
        const std::size_t at = std::size_t(y) * W + std::size_t(x);
        return std::memcmp(before.row(y) + 3 * x, after.row(y) + 3 * x, 3) != 0 ||
               (holes && holes->before[at] != holes->after[at]);
    };
    int top = -1, bottom = -1, left = after.width(), right = -1;
    for (int y = 0; y < after.height(); ++y) {
        // Identical rows, with identical painting, are skipped with one comparison each.
        if (std::memcmp(before.row(y), after.row(y), rowBytes) == 0 &&
            (!holes || std::memcmp(holes->before + std::size_t(y) * W, holes->after + std::size_t(y) * W, W) == 0))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;
        // Scans only up to the current left and right bounds, since those can only widen.
        while (x < left && !differs(y, x))
            ++x;
        left = std::min(left, x);
        x = after.width() - 1;
        while (x > right && !differs(y, x))
            --x;
        right = std::max(right, x);
    }
    if (top < 0)
        return ChangedRect{};
    const ChangedRect rect{left, top, right - left + 1, bottom - top + 1};
    std::size_t differ = 0;
    for (int y = rect.y; y < rect.y + rect.h; ++y)
        for (int x = rect.x; x < rect.x + rect.w; ++x)
            differ += differs(y, x);
    // screenPixels lets the share be measured against the whole screen instead of this picture.
    const std::size_t area = screenPixels ? screenPixels : std::size_t(after.width()) * std::size_t(after.height());
    // Declines when fewer than 1/16 of the area is unchanged: with area 1000, 950 changed leaves
    // 50·16 = 800 < 1000, while 930 changed gives 1120 and keeps the rectangle.
    if ((area - std::min(differ, area)) * 16 < area)
        return std::nullopt;
    return rect;
}

// Dithers only the given rectangle of indexed, which must already hold the indices mapped from
// before, so unchanged pixels keep them.
void PaletteMapper::ditherChanges(const Picture &rgb24, const Picture &before, Picture &indexed, int x0, int y0, int w, int h,
                                  const Holes *holes) const
{
    std::unique_ptr<NearestColorLookup> lookup = takeLookup();
    floydSteinberg(rgb24, &before, *lookup, mPalette, indexed, x0, y0, w, h, holes);
    giveBack(std::move(lookup));
}

Picture PaletteMapper::map(const Picture &rgb24, Dithering dither, const Holes *holes) const
{
    std::unique_ptr<NearestColorLookup> lookup = takeLookup();
    Picture out(rgb24.width(), rgb24.height(), PixelFormat::Indexed8);
    out.palette() = mPalette;
    switch (dither) {
    case Dithering::None:
        mapNearest(rgb24, *lookup, out);
        break;
    case Dithering::FloydSteinberg:
        floydSteinberg(rgb24, nullptr, *lookup, mPalette, out, 0, 0, rgb24.width(), rgb24.height(), holes);
        break;
    case Dithering::Ordered:
        mapOrdered(rgb24, *lookup, out);
        break;
    }
    giveBack(std::move(lookup));
    // Floyd–Steinberg gave the holes their index as it went; the others map each pixel alone.
    if (holes && dither != Dithering::FloydSteinberg) {
        std::vector<uint8_t> &indices = out.data();
        for (std::size_t p = 0; p < indices.size(); ++p)
            if (!holes->after[p])
                indices[p] = uint8_t(holes->index);
    }
    // The padding comes after the mapping: it is no colour of the palette and no pixel takes it.
    std::size_t size = 2;
    // The smallest power of two from 2 up that holds the palette: 1 colour becomes 2 entries, 5
    // become 8.
    while (size < out.palette().size())
        size *= 2;
    out.palette().resize(size, Rgb{});
    return out;
}

Picture mapToPalette(const Picture &rgb24, std::vector<Rgb> palette, Dithering dither)
{
    // A one-off mapper, so its lookup pool ends with the call.
    return PaletteMapper(std::move(palette)).map(rgb24, dither);
}

Picture reducePicture(Picture &picture, const ReductionChoice &choice)
{
    if (choice.quality == PaletteQuality::Octree) {
        Picture octree = ReduceBitmapColors(picture, ReductionMode::OctreeQuantize, DitherMode::NearestColor, 8);
        // A picture of at most 256 pixels has at most 256 colours, so the octree result already
        // keeps them all.
        if (choice.dither == Dithering::None || picture.width() * std::size_t(picture.height()) <= kMaxExact)
            return octree;
        ColorHistogram histogram;
        histogram.add(picture);
        if (!histogram.fewColors().empty())
            return octree; // every colour kept exactly already
        // The octree palette is kept and only the mapping is redone, with the chosen dither.
        return mapToPalette(picture, octree.palette(), choice.dither);
    }
    // The same checks and conversion as ReduceBitmapColors, whose octree is not needed here.
    const std::size_t pixels = std::size_t(picture.width()) * std::size_t(picture.height());
    if (picture.isNull() || picture.data().size() < pixels * std::size_t(picture.bytesPerPixel()))
        throw GifError(GifErrorKind::InvalidDimensions);
    try {
        // The caller's picture is replaced by its RGB24 conversion.
        if (picture.format() != PixelFormat::Rgb24)
            picture = picture.toRgb24();
        ColorHistogram histogram;
        histogram.add(picture);
        if (!histogram.fewColors().empty()) // every colour kept exactly, in the octree's order
            return ReduceBitmapColors(picture, ReductionMode::OctreeQuantize, DitherMode::NearestColor, 8);
        // The palette is padded to 256 entries after mapping, so no pixel takes a padding entry.
        Picture out = mapToPalette(picture, histogram.bestPalette(256), choice.dither);
        out.palette().resize(256, Rgb{});
        return out;
    } catch (const std::bad_alloc &) {
        // Allocation failure anywhere in this path surfaces as the document's own error kind.
        throw GifError(GifErrorKind::OutOfMemory);
    }
}

} // namespace doc
