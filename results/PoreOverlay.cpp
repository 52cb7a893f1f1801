#include "PoreOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "PngEncoder.h"
#include "kelvo/AreaText.h"
#include "kelvo/RowBands.h"

namespace kelvo {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kNumberScale = 0.35;
constexpr double kLegendScale = 0.42;

// The overlay is drawn in palette indices: the picture's grey on a ramp of 240 steps, then
// the eight class colours, black and white. One byte a pixel keeps the file small and its
// encoding fast.
constexpr int kGreySteps = 240;
constexpr int kClassIndex = kGreySteps;  // class c at kClassIndex + c - 1
constexpr int kBlack = kGreySteps + 8;
constexpr int kWhite = kGreySteps + 9;
constexpr int kPaletteSize = kGreySteps + 10;
constexpr int kOverlayPngLevel = 1;

cv::Scalar index(int i) { return cv::Scalar(i); }
cv::Scalar classIndex(int sizeClass) { return index(kClassIndex + std::clamp(sizeClass, 1, 8) - 1); }

void label(cv::Mat& image, const std::string& text, cv::Point at, const cv::Scalar& colour, double scale) {
    drawOutlinedText(image, text, at, colour, index(kBlack), scale);
}

// The pixels putText sets for `text` at the origin, as offsets: the rim (3 wide) and the
// core (1 wide). putText draws fixed-point strokes from its integer origin, so moving the
// origin by whole pixels moves every pixel with it, as long as nothing is clipped.
struct TextStamp {
    std::vector<cv::Point> rim, core;
    cv::Rect box;        ///< of the rim's pixels (the core lies inside), relative to the origin
    bool usable = true;  ///< false: the strokes reached the edge of the drawing; draw directly
};

TextStamp makeStamp(const std::string& text, double scale) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, scale, 3, &baseline);
    const int margin = 8;
    const cv::Point origin(margin, margin + size.height);
    cv::Mat rim(size.height + baseline + 2 * margin, size.width + 2 * margin, CV_8UC1, cv::Scalar(0));
    cv::Mat core = rim.clone();
    cv::putText(rim, text, origin, kFont, scale, cv::Scalar(255), 3, cv::LINE_8);
    cv::putText(core, text, origin, kFont, scale, cv::Scalar(255), 1, cv::LINE_8);
    TextStamp stamp;
    std::vector<cv::Point> points;
    cv::findNonZero(rim, points);
    if (points.empty()) return stamp;
    const cv::Rect box = cv::boundingRect(points);
    stamp.usable = box.x > 0 && box.y > 0 && box.br().x < rim.cols && box.br().y < rim.rows;
    stamp.box = box - origin;
    for (const cv::Point& p : points) stamp.rim.push_back(p - origin);
    points.clear();
    cv::findNonZero(core, points);
    for (const cv::Point& p : points) stamp.core.push_back(p - origin);
    return stamp;
}

// The stamps of all threads: the batch workers draw the numbers 1, 2, ... of every image.
// Each stamp is made once, by the thread that claims it first (workers that start at once
// share the numbers out, see prepare()), and a thread that needs one being made waits for
// it; one cache per worker made every worker's first image take twice as long. Never
// emptied, so a stamp handed out stays; beyond its size a stamp is made for the caller alone.
class StampCache {
public:
    const TextStamp& stamp(const std::string& text, double scale) {
        if (const TextStamp* made = kept(text, scale)) return *made;
        thread_local TextStamp alone;
        alone = makeStamp(text, scale);
        return alone;
    }

    /// The stamp of the cache, which stays as long as the process; null where the cache is
    /// full (or its making failed).
    const TextStamp* kept(const std::string& text, double scale) {
        const auto key = std::make_pair(text, scale);
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = slots_.find(key);
        if (it == slots_.end() && slots_.size() < kMaxStamps) {
            Slot& slot = *slots_.emplace(key, std::make_unique<Slot>()).first->second;
            lock.unlock();
            make(slot, text, scale);
            return &slot.stamp;
        }
        if (it != slots_.end()) {
            Slot& slot = *it->second;
            made_.wait(lock, [&slot] { return slot.done; });
            if (slot.made) return &slot.stamp;
        }
        return nullptr;
    }

    /// Makes the stamps of `texts` that no thread has made or is making. Workers that start
    /// at once share the work, where each would otherwise wait for the one making them.
    void prepare(const std::vector<std::string>& texts, double scale, std::size_t longest) {
        for (const std::string& text : texts) {
            if (text.size() > longest) continue;
            const auto key = std::make_pair(text, scale);
            std::unique_lock<std::mutex> lock(mutex_);
            if (slots_.size() >= kMaxStamps) return;
            if (slots_.count(key) != 0) continue;
            Slot& slot = *slots_.emplace(key, std::make_unique<Slot>()).first->second;
            lock.unlock();
            make(slot, text, scale);
        }
    }

private:
    static constexpr std::size_t kMaxStamps = 50000;
    struct Slot {
        bool done = false;  ///< made, or its making failed
        bool made = false;
        TextStamp stamp;
    };
    // Of a slot this thread put in.
    void make(Slot& slot, const std::string& text, double scale) {
        TextStamp made;
        try {
            made = makeStamp(text, scale);
        } catch (...) {
            finish(slot, {}, false);  // the others make it themselves
            throw;
        }
        finish(slot, std::move(made), true);
    }
    void finish(Slot& slot, TextStamp stamp, bool made) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.stamp = std::move(stamp);
            slot.made = made;
            slot.done = true;
        }
        made_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable made_;
    std::map<std::pair<std::string, double>, std::unique_ptr<Slot>> slots_;
};

StampCache& stampCache() {
    static StampCache stamps;
    return stamps;
}

const TextStamp& stampOf(const std::string& text, double scale) { return stampCache().stamp(text, scale); }

// The pixels putText sets for a text are those of its glyphs, each drawn on its own from a
// fixed-point origin that advances by each glyph's width. The digits share one width, so
// the digit at place i (from 0) of every number stands at the same fixed-point offset from
// the number's origin and sets the same pixels: a number of five digits or more is its
// first four (a number of the cache) and, from place 4 on, the digit drawn alone at its
// place. A digit alone at place i is drawn as i - 4 zeros, five spaces (as wide as four
// digits; they set no pixel) and the digit, keeping what lies right of the gap. Checked
// against whole numbers when first needed; where they differ, numbers are stamped whole.
class NumberGlyphs {
public:
    static constexpr std::size_t kHead = 4;       // digits taken from the cache's stamp
    static constexpr std::size_t kMaxDigits = 9;  // longer numbers are stamped whole

    /// The stamps that make up `text` at the overlay's number size, or none (false).
    bool parts(const std::string& text, double scale, std::vector<const TextStamp*>& out) {
        out.clear();
        if (scale != kNumberScale || text.size() <= kHead || text.size() > kMaxDigits) return false;
        for (const char c : text)
            if (c < '0' || c > '9') return false;
        std::call_once(built_, [this] { build(); });
        if (!exact_) return false;
        const TextStamp* head = stampCache().kept(text.substr(0, kHead), scale);
        if (!head) return false;
        out.push_back(head);
        for (std::size_t i = kHead; i < text.size(); ++i)
            out.push_back(&glyphs_[i - kHead][static_cast<std::size_t>(text[i] - '0')]);
        return true;
    }

private:
    static TextStamp alone(int digit, std::size_t place) {
        const std::string text = std::string(place - kHead, '0') + "     " + static_cast<char>('0' + digit);
        TextStamp drawn = makeStamp(text, kNumberScale);
        // Halfway through the gap: the zeros end four digits' width before this digit.
        const int cut = cvRound((20.0 * place - 40.0) * kNumberScale);
        TextStamp glyph;
        glyph.usable = drawn.usable;
        const auto keep = [cut](const std::vector<cv::Point>& from, std::vector<cv::Point>& to) {
            for (const cv::Point& p : from)
                if (p.x >= cut) to.push_back(p);
        };
        keep(drawn.rim, glyph.rim);
        keep(drawn.core, glyph.core);
        if (!glyph.rim.empty()) glyph.box = cv::boundingRect(glyph.rim);
        return glyph;
    }

    static std::vector<cv::Point> sorted(std::vector<cv::Point> points) {
        std::sort(points.begin(), points.end(),
                  [](const cv::Point& a, const cv::Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        points.erase(std::unique(points.begin(), points.end()), points.end());
        return points;
    }

    void build() {
        for (std::size_t i = kHead; i < kMaxDigits; ++i)
            for (int d = 0; d < 10; ++d) glyphs_[i - kHead][static_cast<std::size_t>(d)] = alone(d, i);
        // Every digit at every place, each in a number of its own, against the number drawn whole.
        for (std::size_t length = kHead + 1; length <= kMaxDigits; ++length) {
            for (int d = 0; d < 10; ++d) {
                std::string text(length, '0');
                text[0] = '1';
                for (std::size_t i = 1; i < length; ++i) text[i] = static_cast<char>('0' + (d + 3 * i) % 10);
                const TextStamp whole = makeStamp(text, kNumberScale);
                std::vector<cv::Point> rim, core;
                const TextStamp head = makeStamp(text.substr(0, kHead), kNumberScale);
                rim = head.rim;
                core = head.core;
                for (std::size_t i = kHead; i < length; ++i) {
                    const TextStamp& g = glyphs_[i - kHead][static_cast<std::size_t>(text[i] - '0')];
                    rim.insert(rim.end(), g.rim.begin(), g.rim.end());
                    core.insert(core.end(), g.core.begin(), g.core.end());
                }
                if (!whole.usable || sorted(rim) != sorted(whole.rim) || sorted(core) != sorted(whole.core)) return;
            }
        }
        exact_ = true;
    }

    std::once_flag built_;
    bool exact_ = false;
    std::array<std::array<TextStamp, 10>, kMaxDigits - kHead> glyphs_;
};

NumberGlyphs& numberGlyphs() {
    static NumberGlyphs glyphs;
    return glyphs;
}

// The stamps that make up `text`, all kept for the process; false when one is not.
bool keptParts(const std::string& text, double scale, std::vector<const TextStamp*>& parts) {
    if (numberGlyphs().parts(text, scale, parts)) return true;
    const TextStamp* whole = stampCache().kept(text, scale);
    parts.assign(whole ? 1 : 0, whole);
    return whole != nullptr;
}

// Whether the stamps at `at` lie two pixels clear of the edges of a picture of `size`,
// where no stroke of putText's would be clipped; their rim's box in `box`.
bool stampsFit(const std::vector<const TextStamp*>& parts, cv::Point at, cv::Size size, cv::Rect& box) {
    bool usable = true;
    box = parts.front()->box;
    for (const TextStamp* part : parts) {
        usable = usable && part->usable;
        box |= part->box;
    }
    box += at;
    return usable && box.x >= 2 && box.y >= 2 && box.br().x <= size.width - 2 && box.br().y <= size.height - 2;
}

void setPixels(cv::Mat& image, const std::vector<cv::Point>& offsets, cv::Point at, const cv::Scalar& value) {
    const auto v = static_cast<uchar>(value[0]);
    for (const cv::Point& p : offsets) image.at<uchar>(at.y + p.y, at.x + p.x) = v;
}

// Every point inside `size` and each (the last with the first too) next to the one before
// or on it: an outline as findContours gives it without approximation.
bool stepsOfOnePixel(const std::vector<cv::Point>& outline, cv::Size size) {
    const cv::Rect inside(0, 0, size.width, size.height);
    cv::Point before = outline.back();
    for (const cv::Point& p : outline) {
        if (!inside.contains(p) || std::abs(p.x - before.x) > 1 || std::abs(p.y - before.y) > 1) return false;
        before = p;
    }
    return true;
}

// Where a pore's number stands: right of its outline, level with its top; pulled inside
// the picture at its edges.
cv::Point numberOrigin(const std::vector<cv::Point>& outline, const std::string& text, cv::Size picture) {
    const cv::Rect box = cv::boundingRect(outline);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, kNumberScale, 1, &baseline);
    cv::Point at(box.x + box.width + 2, box.y + size.height);
    at.x = std::min(at.x, picture.width - size.width - 1);
    at.y = std::clamp(at.y, size.height + 1, picture.height - baseline - 1);
    return at;
}

// The picture part of a large overlay in bands of rows over the idle cores: each band's
// thread sets, in its own rows only, the grey, then every outline and then every number in
// list order, so that each pixel ends as drawing them all in turn leaves it. Outlines are
// set pixel by pixel (as drawPoreOutlines sets outlines of neighbouring pixels), numbers
// from their stamps; a number that putText must draw itself (at the picture's edges) is
// drawn once on an empty picture of the same size and its pixels taken from there. False,
// with nothing drawn, for a small picture or an outline that is not of neighbouring pixels.
bool drawnInBands(cv::Mat& picture, const PoreData& data, const std::vector<std::string>& numbers) {
    const int bands = rowBands(picture.size());
    if (bands <= 1) return false;
    const std::size_t n = data.pores.size();
    for (const Pore& pore : data.pores) {
        if (pore.contour < 0) continue;
        const std::vector<cv::Point>& outline = data.contours[static_cast<std::size_t>(pore.contour)];
        if (!outline.empty() && !stepsOfOnePixel(outline, picture.size())) return false;
    }
    struct Number {
        bool shown = false;  // the pore has an outline, so a number
        cv::Point at;
        std::vector<const TextStamp*> parts;  // its stamps, or, where putText draws it,
        std::vector<cv::Point> rim, core;     // the pixels it set
        cv::Rect box;                         // of the pixels it sets
        cv::Rect outlineBox;
    };
    std::vector<Number> items(n);
    const int pieces = static_cast<int>(std::min<std::size_t>(n / 1024 + 1, 64));
    inPieces(pieces, [&](int k) {
        for (std::size_t i = n * k / pieces; i < n * (k + 1) / pieces; ++i) {
            const Pore& pore = data.pores[i];
            if (pore.contour < 0) continue;
            const std::vector<cv::Point>& outline = data.contours[static_cast<std::size_t>(pore.contour)];
            Number& item = items[i];
            item.shown = true;
            item.outlineBox = cv::boundingRect(outline);
            item.at = numberOrigin(outline, numbers[i], picture.size());
            if (!keptParts(numbers[i], kNumberScale, item.parts) ||
                !stampsFit(item.parts, item.at, picture.size(), item.box))
                item.parts.clear();
        }
    });
    // The numbers putText draws itself, on a picture of the same size (its pages are only
    // touched around each number), pixel by pixel.
    cv::Mat blank;
    const cv::Rect whole(0, 0, picture.cols, picture.rows);
    for (std::size_t i = 0; i < n; ++i) {
        Number& item = items[i];
        if (!item.shown || !item.parts.empty()) continue;
        if (blank.empty()) blank = cv::Mat::zeros(picture.size(), CV_8UC1);
        int baseline = 0;
        const cv::Size size = cv::getTextSize(numbers[i], kFont, kNumberScale, 3, &baseline);
        const int margin = 16;
        const cv::Rect around = cv::Rect(item.at.x - margin, item.at.y - size.height - margin, size.width + 2 * margin,
                                         size.height + baseline + 2 * margin) &
                                whole;
        const auto take = [&](int thickness, std::vector<cv::Point>& into) {
            cv::putText(blank, numbers[i], item.at, kFont, kNumberScale, cv::Scalar(1), thickness, cv::LINE_8);
            for (int y = around.y; y < around.br().y; ++y) {
                uchar* row = blank.ptr<uchar>(y);
                for (int x = around.x; x < around.br().x; ++x) {
                    if (!row[x]) continue;
                    into.emplace_back(x, y);
                    row[x] = 0;
                }
            }
        };
        take(3, item.rim);
        take(1, item.core);
        item.box = item.rim.empty() && item.core.empty() ? cv::Rect()
                                                         : cv::boundingRect(item.rim) | cv::boundingRect(item.core);
    }

    // The band whose rows picture.rows * b / bands ... (b + 1) ... hold row y.
    const auto bandOf = [&](int y) {
        return static_cast<int>(((static_cast<long long>(y) + 1) * bands - 1) / picture.rows);
    };
    std::vector<std::vector<std::size_t>> outlinesIn(static_cast<std::size_t>(bands)),
        numbersIn(static_cast<std::size_t>(bands));
    const auto file = [&](const cv::Rect& r, std::vector<std::vector<std::size_t>>& in, std::size_t i) {
        const cv::Rect inside = r & whole;
        if (inside.empty()) return;
        for (int b = bandOf(inside.y); b <= bandOf(inside.br().y - 1); ++b)
            in[static_cast<std::size_t>(b)].push_back(i);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!items[i].shown) continue;
        file(items[i].outlineBox, outlinesIn, i);
        file(items[i].box, numbersIn, i);
    }
    const cv::Mat& grey = data.grey;
    inPieces(bands, [&](int b) {
        const int y0 = picture.rows * b / bands, y1 = picture.rows * (b + 1) / bands;
        cv::Mat rows = picture.rowRange(y0, y1);
        grey.rowRange(y0, y1).convertTo(rows, CV_8U, (kGreySteps - 1) / 255.0);
        const auto set = [&](cv::Point p, uchar v) {
            if (p.y >= y0 && p.y < y1) picture.at<uchar>(p) = v;
        };
        for (const std::size_t i : outlinesIn[static_cast<std::size_t>(b)]) {
            const Pore& pore = data.pores[i];
            const auto v = static_cast<uchar>(classIndex(pore.sizeClass)[0]);
            for (const cv::Point& p : data.contours[static_cast<std::size_t>(pore.contour)]) set(p, v);
        }
        const auto black = static_cast<uchar>(kBlack);
        for (const std::size_t i : numbersIn[static_cast<std::size_t>(b)]) {
            const Number& item = items[i];
            const auto v = static_cast<uchar>(classIndex(data.pores[i].sizeClass)[0]);
            if (item.parts.empty()) {
                for (const cv::Point& p : item.rim) set(p, black);
                for (const cv::Point& p : item.core) set(p, v);
                continue;
            }
            for (const TextStamp* part : item.parts)
                for (const cv::Point& p : part->rim) set(item.at + p, black);
            for (const TextStamp* part : item.parts)
                for (const cv::Point& p : part->core) set(item.at + p, v);
        }
    });
    return true;
}

}  // namespace

cv::Scalar classColour(int sizeClass) {
    // Eight hues far apart (every pair about 35 or more apart in CIELAB), on the grey of a
    // micrograph; white for the largest pores (BGR). Neighbouring classes never share a hue.
    static const cv::Scalar colours[8] = {
        {233, 180, 86},   // sky blue
        {115, 158, 0},    // bluish green
        {66, 228, 240},   // yellow
        {0, 159, 230},    // orange
        {60, 20, 220},    // crimson
        {220, 60, 120},   // violet
        {220, 110, 255},  // pink
        {255, 255, 255},  // white
    };
    return colours[std::clamp(sizeClass, 1, 8) - 1];
}

std::vector<std::string> classLegend(const std::array<int, 7>& limitsPx, double areaPerPixel,
                                     const std::array<double, 7>& givenUm2) {
    // The charts' limits: their decimals kept, in the unit that fits the largest.
    double limits[7];
    for (int k = 0; k < 7; ++k) limits[k] = limitValue(limitsPx[k], areaPerPixel, givenUm2[k]);
    const SizeUnit unit = unitFor(*std::max_element(limits, limits + 7), 2);
    const std::string u = " " + unitText(unit, 2);
    std::string t[7];
    for (int k = 0; k < 7; ++k) t[k] = decimalIn(limits[k], unit);
    std::vector<std::string> texts;
    texts.push_back("< " + t[0] + u);
    for (int k = 1; k < 7; ++k) texts.push_back(t[k - 1] + "-" + t[k] + u);
    texts.push_back(">= " + t[6] + u);
    return texts;
}

void drawOutlinedText(cv::Mat& image, const std::string& text, cv::Point at, const cv::Scalar& colour,
                      const cv::Scalar& rim, double scale) {
    if (image.type() == CV_8UC1) {
        thread_local std::vector<const TextStamp*> parts;
        if (!numberGlyphs().parts(text, scale, parts)) parts.assign(1, &stampOf(text, scale));
        cv::Rect box;
        if (stampsFit(parts, at, image.size(), box)) {
            for (const TextStamp* part : parts) setPixels(image, part->rim, at, rim);
            for (const TextStamp* part : parts) setPixels(image, part->core, at, colour);
            return;
        }
    }
    cv::putText(image, text, at, kFont, scale, rim, 3, cv::LINE_8);
    cv::putText(image, text, at, kFont, scale, colour, 1, cv::LINE_8);
}

void drawPoreOutlines(cv::Mat& image, const PoreData& data, const std::function<cv::Scalar(int)>& colourOf) {
    // Pore by pore, so that where outlines meet the later pore's colour wins. drawContours
    // of one closed contour draws exactly the lines of its closed polyline, but sets up
    // every contour of the list at each call; polylines takes the one contour alone, and an
    // outline of neighbouring pixels needs no line drawn at all.
    for (const Pore& pore : data.pores) {
        if (pore.contour < 0) continue;
        const std::vector<cv::Point>& outline = data.contours[static_cast<size_t>(pore.contour)];
        if (outline.empty()) continue;
        const cv::Scalar colour = colourOf(pore.sizeClass);
        if (image.type() == CV_8UC1 && stepsOfOnePixel(outline, image.size())) {
            // The 8-connected line between neighbouring pixels is the two pixels themselves.
            const auto v = static_cast<uchar>(colour[0]);
            for (const cv::Point& p : outline) image.at<uchar>(p) = v;
            continue;
        }
        const cv::Point* points = outline.data();
        const int count = static_cast<int>(outline.size());
        cv::polylines(image, &points, &count, 1, true, colour, 1, cv::LINE_8);
    }
}

cv::Mat drawPoreOverlay(const PoreData& data) {
    if (!data.valid) return {};
    const cv::Mat& grey = data.grey;
    cv::Mat out(grey.rows + kOverlayLegendHeight, grey.cols, CV_8UC1, index(kBlack));
    cv::Mat picture = out(cv::Rect(0, 0, grey.cols, grey.rows));
    std::vector<std::string> numbers;
    for (size_t i = 0; i < data.pores.size(); ++i) numbers.push_back(std::to_string(i + 1));  // the table's
    // Numbers of more digits are put together from the stamps of their first four.
    stampCache().prepare(numbers, kNumberScale, NumberGlyphs::kHead);
    if (!drawnInBands(picture, data, numbers)) {
        grey.convertTo(picture, CV_8U, (kGreySteps - 1) / 255.0);
        drawPoreOutlines(picture, data, [](int sizeClass) { return classIndex(sizeClass); });
        // Numbers after all outlines, so that no outline crosses a number.
        for (size_t i = 0; i < data.pores.size(); ++i) {
            const Pore& pore = data.pores[i];
            if (pore.contour < 0) continue;
            const cv::Point at =
                numberOrigin(data.contours[static_cast<size_t>(pore.contour)], numbers[i], picture.size());
            label(picture, numbers[i], at, classIndex(pore.sizeClass), kNumberScale);
        }
    }

    std::vector<std::string> legend = classLegend(data.classLimitsPx, data.areaPerPixel, data.classLimitsUm2);
    for (size_t c = 0; c < legend.size(); ++c) legend[c] = std::to_string(c + 1) + ": " + legend[c];
    const std::vector<cv::Rect> slots = overlayLegendSlots(legend, grey.cols);
    int strip = kOverlayLegendHeight;
    for (const cv::Rect& r : slots) strip = std::max(strip, r.y + kOverlayLegendHeight);
    if (strip > kOverlayLegendHeight) {  // more rows than one: a taller strip
        cv::Mat taller(grey.rows + strip, grey.cols, CV_8UC1, index(kBlack));
        out(cv::Rect(0, 0, grey.cols, grey.rows)).copyTo(taller(cv::Rect(0, 0, grey.cols, grey.rows)));
        out = taller;
    }
    for (int c = 0; c < 8; ++c) {
        const cv::Rect& r = slots[static_cast<size_t>(c)];
        const int x = r.x, y = grey.rows + r.y + 8;
        cv::rectangle(out, cv::Rect(x, y, 14, 14), classIndex(c + 1), cv::FILLED);
        label(out, legend[static_cast<size_t>(c)], {x + 20, y + 12}, index(kWhite), kLegendScale);
    }
    return out;
}

std::vector<cv::Rect> overlayLegendSlots(const std::vector<std::string>& legend, int width) {
    // Box, gap and text, and a margin to the next entry.
    int widest = 0;
    for (const std::string& text : legend) {
        int baseline = 0;
        widest = std::max(widest, cv::getTextSize(text, kFont, kLegendScale, 3, &baseline).width + 20 + 12);
    }
    const int count = static_cast<int>(legend.size());
    int perRow = count;
    while (perRow > 1 && width / perRow < widest) --perRow;
    const int slot = width / std::max(1, perRow);
    std::vector<cv::Rect> slots;
    for (int c = 0; c < count; ++c)
        slots.emplace_back((c % perRow) * slot + 6, (c / perRow) * kOverlayLegendHeight, std::max(0, slot - 6),
                           kOverlayLegendHeight);
    return slots;
}

std::string encodeOverlayPng(const cv::Mat& overlay) {
    if (overlay.empty() || overlay.type() != CV_8UC1) return {};
    PngPicture picture;
    picture.width = overlay.cols;
    picture.height = overlay.rows;
    picture.colour = PngColour::Palette;
    picture.palette.resize(kPaletteSize);
    for (int i = 0; i < kGreySteps; ++i) {
        const auto g = static_cast<std::uint8_t>(std::lround(i * 255.0 / (kGreySteps - 1)));
        picture.palette[static_cast<size_t>(i)] = {g, g, g};
    }
    for (int c = 1; c <= 8; ++c) {
        const cv::Scalar bgr = classColour(c);
        picture.palette[static_cast<size_t>(kClassIndex + c - 1)] = {
            static_cast<std::uint8_t>(bgr[2]), static_cast<std::uint8_t>(bgr[1]), static_cast<std::uint8_t>(bgr[0])};
    }
    picture.palette[kBlack] = {0, 0, 0};
    picture.palette[kWhite] = {255, 255, 255};
    picture.row = [&overlay](int y) { return overlay.ptr<std::uint8_t>(y); };
    return encodePng(picture, PngFilter::None, kOverlayPngLevel);
}

}  // namespace kelvo
