"""A second, naive implementation of the pore analysis, used as the oracle of the library.

It is written from the algorithm's own rules with plain OpenCV calls and NumPy loops, without
looking at the C++ code, so that a misreading on either side shows up as a difference.
"""

import math

import cv2
import numpy as np

# The analysed size: the cut of 1280 x 950, or with the whole-picture analysis the size of
# the picture loaded last.
W_, H_ = 1280, 950
FULL = W_ * H_


def set_size(w, h):
    global W_, H_, FULL
    W_, H_, FULL = w, h, w * h


def load(path, whole=False):
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    if img is None or img.size == 0:
        return None
    if whole:
        if not (256 <= img.shape[1] <= 8192 and 256 <= img.shape[0] <= 8192):
            return None
        set_size(img.shape[1], img.shape[0])
        return img
    set_size(1280, 950)
    if img.shape[1] < W_ or img.shape[0] < H_:
        return None
    return img[0:H_, 0:W_].copy()


def enhance(work, pore_size):
    """Returns (work, enhanced)."""
    k = {1: 3, 2: 5, 3: 7}.get(pore_size)
    work = work.copy()
    top = None
    if k is not None:
        work = cv2.blur(work, (k, k), anchor=(-1, -1), borderType=cv2.BORDER_DEFAULT)
        work = cv2.normalize(work, None, 0, 255, cv2.NORM_MINMAX)
        work = cv2.medianBlur(work, k)
        top = cv2.minMaxLoc(work)[1]
    enhanced = work.copy()
    if top == 255:
        work = cv2.subtract(work, 1)
    return work, enhanced


def clear_frame(m):
    m[0, :] = 0
    m[H_ - 1, :] = 0
    m[:, 0] = 0
    m[:, W_ - 1] = 0


def outer_contours(m):
    contours, hierarchy = cv2.findContours(m, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE, offset=(0, 0))
    return list(contours), hierarchy


def draw_filled(dst, contours, hierarchy, accept):
    for i, c in enumerate(contours):
        area = cv2.contourArea(c)
        per = cv2.arcLength(c, True)
        if accept(area, per):
            cv2.drawContours(dst, contours, i, 255, cv2.FILLED, cv2.LINE_8, hierarchy, 0, (0, 0))


RECT7 = cv2.getStructuringElement(cv2.MORPH_RECT, (7, 7), (-1, -1))
RECT3 = cv2.getStructuringElement(cv2.MORPH_RECT, (3, 3), (-1, -1))


def seeded_flood(work, upper, factor):
    t = cv2.threshold(work, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)[0]
    T = t * factor
    seeds = cv2.threshold(work, T, 255, cv2.THRESH_BINARY_INV)[1]
    seeds = cv2.erode(seeds, RECT7, anchor=(-1, -1), iterations=1, borderType=cv2.BORDER_CONSTANT)
    # nonzero() of the transpose lists (x, y) with x as the outer and y as the inner loop
    seed_x, seed_y = np.nonzero(seeds.T == 255)
    for x, y in zip(seed_x.tolist(), seed_y.tolist()):
        v = int(work[y, x])
        if v < 255:
            lo = v
            up = max(upper - v, 0)
            cv2.floodFill(work, None, (x, y), 255, lo, up, 4 | cv2.FLOODFILL_FIXED_RANGE)


def masked_otsu(p, mask):
    """Otsu's level of the grey values of p where mask is not 0, computed as OpenCV does."""
    vals = p[mask != 0]
    n = vals.size
    if n == 0:
        return 0.0
    h = np.bincount(vals, minlength=256).tolist()
    scale = 1.0 / n
    mu = 0.0
    for i in range(256):
        mu += i * float(h[i])
    mu *= scale
    mu1 = 0.0
    q1 = 0.0
    max_sigma = 0.0
    max_val = 0.0
    eps = 1.1920928955078125e-07
    for i in range(256):
        p_i = h[i] * scale
        mu1 *= q1
        q1 += p_i
        q2 = 1.0 - q1
        if min(q1, q2) < eps or max(q1, q2) > 1.0 - eps:
            continue
        mu1 = (mu1 + i * p_i) / q1
        mu2 = (mu - q1 * mu1) / q2
        sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2)
        if sigma > max_sigma:
            max_sigma = sigma
            max_val = float(i)
    return max_val


def segment(work, enhanced, appearance, image_type, seg_prev, object_area):
    """Returns (work, segmented, object_area)."""
    factor, up1, up2 = (0.45, 40, 60) if appearance == 1 else (0.6, 45, 82)
    seg = seg_prev
    if image_type == 1:
        seg = work.copy()
        p = work.copy()
        seeded_flood(work, up1, factor)
        m = cv2.threshold(work, 254, 255, cv2.THRESH_BINARY)[1]
        m = cv2.erode(m, RECT3, anchor=(-1, -1), iterations=1, borderType=cv2.BORDER_CONSTANT)
        clear_frame(m)
        contours, hier = outer_contours(m)
        draw_filled(seg, contours, hier, lambda a, l: a > 0 and l > 0)
        work = p.copy()
        # pass 2
        p = work.copy()
        seeded_flood(work, up2, factor)
        rest = cv2.threshold(work, 254, 255, cv2.THRESH_BINARY_INV)[1]
        t2 = masked_otsu(p, rest)
        d = cv2.threshold(p, 0.6 * t2, 255, cv2.THRESH_BINARY_INV)[1]
        clear_frame(d)
        contours, hier = outer_contours(d)
        draw_filled(seg, contours, hier, lambda a, l: 0 < a <= 800 and l > 0)
        work = seg
    elif image_type in (2, 3):
        seg = work.copy()
        m = cv2.adaptiveThreshold(work, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY_INV, 121, 1.0)
        clear_frame(m)
        contours, hier = outer_contours(m)
        draw_filled(seg, contours, hier, lambda a, l: a > 0 and l > 0)
        work = seg
        if image_type == 3:
            c = cv2.cvtColor(enhanced, cv2.COLOR_GRAY2BGR)
            j = cv2.cvtColor(c, cv2.COLOR_BGR2GRAY)
            e = cv2.Canny(j, 50, 40, apertureSize=3, L2gradient=True)
            e = (e // 5).astype(np.uint8)  # 255 / 5 = 51 exactly, 0 stays 0
            e = cv2.dilate(e, None)
            e = cv2.dilate(e, None)
            c = cv2.cvtColor(e, cv2.COLOR_GRAY2BGR)
            # corner squares of 400 (less on small pictures), the right one ending one column
            # before the edge; seeds in the corners, the last fill from the centre
            q = min(400, W_ - 1, H_)
            m1 = cv2.mean(c[0:q, 0:q])[0]
            m2 = cv2.mean(c[0:q, W_ - 1 - q:W_ - 1])[0]
            side = 2 if m1 > m2 else 1
            s1 = (0, 0) if side == 1 else (W_ - 1, 0)
            s2 = (W_ - 1, H_ - 1) if side == 1 else (0, H_ - 1)
            for s in (s1, s2):
                v = int(c[s[1], s[0], 0])
                cv2.floodFill(c, None, s, (255, 0, 0), (v, v, v), (15, 15, 15), 8)
            cv2.floodFill(c, None, ((W_ - 1) // 2, (H_ - 1) // 2), (0, 255, 0), (55, 55, 55), (55, 55, 55), 8 | cv2.FLOODFILL_FIXED_RANGE)
            g = cv2.cvtColor(c, cv2.COLOR_BGR2GRAY)
            r = cv2.threshold(g, 55, 255, cv2.THRESH_BINARY)[1]
            for _ in range(4):
                r = cv2.erode(r, None)
            rc, _h = outer_contours(r)
            object_area = cv2.contourArea(rc[0]) if len(rc) == 1 else float(FULL)
            seg = cv2.bitwise_and(seg, r)
            work = seg
    return work, seg, object_area


def remove_border_objects(w, small, large):
    if small == 0 and large == 0:
        return w
    n, lab, stats, _ = cv2.connectedComponentsWithStats((w == 255).astype(np.uint8), connectivity=4)
    frame = np.zeros_like(w, dtype=bool)
    frame[1, 1:W_ - 1] = True
    frame[H_ - 2, 1:W_ - 1] = True
    frame[1:H_ - 1, 1] = True
    frame[1:H_ - 1, W_ - 2] = True
    touching = np.unique(lab[frame & (w == 255)])
    out = w.copy()
    for k in touching:
        if k == 0:
            continue
        size = stats[k, cv2.CC_STAT_AREA]
        if (small > 0 and size < small) or (large > 0 and size > large):
            out[lab == k] = 0
    return out


def tail(seg, enhanced, remove_flags, thr6, too_large):
    """Returns dict of the four images, the outlined enhanced image and W."""
    enh_plain = enhanced.copy()
    w = cv2.threshold(seg, 254, 255, cv2.THRESH_BINARY)[1]
    small = thr6 if remove_flags & 1 else 0
    large = too_large if remove_flags & 2 else 0
    w = remove_border_objects(w, small, large)
    gy = cv2.add(cv2.threshold(w, 254, 255, cv2.THRESH_BINARY_INV)[1], enh_plain)
    contours, hier = outer_contours(w)
    outlined = enhanced.copy()
    # every outline, one index at a time: a single call with index -1 and maximum level 0
    # stops after the first contour in this OpenCV
    for i in range(len(contours)):
        cv2.drawContours(outlined, contours, i, 255, 1, cv2.LINE_8, hier, 0)
    return {
        "LastEnhance.png": enh_plain,
        "LastAfterProc.png": seg.copy(),
        "LastExtractWhite.png": w,
        "LastExtractGray.png": gy,
    }, outlined, w


def rounded_pct(x):
    return math.trunc((x + 0.005) * 100) / 100


def measure(w, e, bin_thr, area_per_pixel, image_type, object_area):
    n_lab, lab = cv2.connectedComponents(w, connectivity=8, ltype=cv2.CV_32S)
    k_max = int(lab.max())
    if k_max > 0:
        labelled = cv2.convertScaleAbs(lab, alpha=255.0 / k_max)
    else:
        labelled = np.zeros_like(w)
    n = n_lab - 1
    flat = lab.ravel()
    ev = e.ravel().astype(np.int64)
    count = np.bincount(flat, minlength=n_lab)[1:]
    gsum = np.bincount(flat, weights=ev, minlength=n_lab)[1:].astype(np.int64)
    anybright = np.bincount(flat, weights=(ev > 0).astype(np.int64), minlength=n_lab)[1:] > 0
    ref = np.where(anybright, 255, 0)
    vol = count * (ref + 1) - gsum
    areas = count.astype(np.float64)
    vols = vol.astype(np.float64)
    pairs = sorted(zip(areas.tolist(), vols.tolist()))
    lines = b"".join(b"%d %.2f %.2f\r\n" % (p, a, v) for p, (a, v) in enumerate(pairs))

    L = [float(t) for t in bin_thr]
    VL = [0.752 * l * math.sqrt(l) for l in L]

    def klass(x, lim):
        for i, t in enumerate(lim):
            if x < t:
                return i
        return 7

    res = {k: [0] * 8 for k in ("areaCount", "volumeCount")}
    res.update({k: [0.0] * 8 for k in ("areaSum", "volumeSum")})
    for a, v in zip(areas.tolist(), vols.tolist()):
        c = klass(a, L)
        res["areaCount"][c] += 1
        res["areaSum"][c] += a
        c = klass(v, VL)
        res["volumeCount"][c] += 1
        res["volumeSum"][c] += v
    R = object_area if image_type == 3 else float(FULL)
    RV = R * 255
    for kind, ref_total in (("area", R), ("volume", RV)):
        counts = res[kind + "Count"]
        pcts = []
        total = 0.0
        for c in range(8):
            s = rounded_pct(counts[c] * 100 / n) if n > 0 else 0.0
            total += s
            if c == 7 and n > 0 and total != 100:
                s += 100 - total
            pcts.append(s)
        res[kind + "CountPct"] = pcts
        res[kind + "SumPct"] = [rounded_pct(s * 100 / ref_total) for s in res[kind + "Sum"]]
    return res, labelled, lines, areas.tolist(), vols.tolist()


class Reference:
    """The state a library context keeps between calls."""

    def __init__(self, whole=False):
        self.whole = whole
        self.work = None
        self.enhanced = None
        self.segmented = None
        self.object_area = 0.0

    def load(self, path):
        img = load(path, self.whole)
        self.work = img
        return 0 if img is not None else -1

    def enhance(self, pore_size):
        if self.work is None:
            return -1
        self.work, self.enhanced = enhance(self.work, pore_size)
        return 0

    def process(self, appearance, p):
        """p: dict with imageType, removeFlags, binThrPx, tooLargeThrPx, areaPerPixel.
        Returns (files, results) or None."""
        if self.work is None:
            return None
        if self.enhanced is None or self.enhanced.shape != self.work.shape:
            self.enhanced = self.work.copy()
        self.work, self.segmented, self.object_area = segment(
            self.work, self.enhanced, appearance, p["imageType"], self.segmented, self.object_area)
        files, outlined, w = tail(self.segmented, self.enhanced, p["removeFlags"], p["binThrPx"][6],
                                  p["tooLargeThrPx"])
        res, labelled, lines, areas, vols = measure(w, files["LastEnhance.png"], p["binThrPx"],
                                                    p["areaPerPixel"], p["imageType"], self.object_area)
        files["LastLabelled.png"] = labelled
        files.update(charts(res, areas, vols, p, self.object_area))
        self.enhanced = outlined
        self.work = outlined
        return files, res, lines


# ---------------------------------------------------------------- charts

FONT = cv2.FONT_HERSHEY_SIMPLEX
RED, BLUE, BLACK = (0, 0, 255), (255, 0, 0), (0, 0, 0)


def text(img, s, x, y):
    cv2.putText(img, s, (x, y), FONT, 0.5, BLACK, 1, cv2.LINE_8)


def statistics(values, start_min):
    n = len(values)
    lo, hi = start_min, 0.0
    for v in values:
        lo = min(lo, v)
        hi = max(hi, v)
    mean = sum(values) / n if n > 0 else 0.0
    std = math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1)) if n > 1 else 0.0
    return lo, hi, mean, std


def bars(img, values, pcts, mask):
    top_value = max(values)
    for c in range(8):
        q = values[c]
        if top_value > 0:
            top = math.trunc((1 - q / top_value) * 280 + 70 + 0.5)
        else:
            top = 351
        if top >= 350:
            top = 351
        colour = RED if mask & (1 << c) else BLUE
        cv2.rectangle(img, (100 * c + 50, top), (100 * c + 140, 350), colour, -1, cv2.LINE_AA)
        text(img, "%.2f%%" % pcts[c], 100 * c + 60, top - 5)


def unit_for(v, power):
    """nm below 0.1 um2 / 0.01 um3, mm from 1e7 um2 / 1e9 um3, else um."""
    a = abs(v)
    if a == 0 or not math.isfinite(a):
        return "u"
    if a < (0.01 if power == 3 else 0.1):
        return "n"
    if a >= (1e9 if power == 3 else 1e7):
        return "m"
    return "u"


UNIT_SCALE = {"n": 1e3, "u": 1.0, "m": 1e-3}


def unit_name(u, power):
    return u + "m%d" % power


def in_unit(v, u, power, halves_up=True):
    """A value of v um^power written in unit u: 0 as "0", um with two decimals (+0.005 first
    when halves_up, as the charts always did), other units with three significant digits."""
    if not math.isfinite(v) or v == 0:
        return "0"
    if u == "u":
        return "%.2f" % (v + 0.005 if halves_up else v)
    x = v * UNIT_SCALE[u] ** power
    digits = math.floor(math.log10(abs(x)))
    return "%.*f" % (0 if digits >= 2 else 2 - digits, x)


def limit_decimals(px, app):
    """(value, decimals) of a class limit: the fewest decimals that convert back to px."""
    exact = px * app
    for k in range(13):
        step = 10.0 ** k
        cand = math.trunc(exact * step + 0.5) / step
        if math.trunc(cand / app + 0.5) == px:
            return cand, k
    return exact, None


def limit_in_unit(px, app, u):
    value, k = limit_decimals(px, app)
    if k is None:
        return in_unit(value, u, 2, False)
    if u == "u":
        return "%.*f" % (k, value)
    shift = 6 if u == "n" else -6
    return "%.*f" % (max(0, k - shift), value * UNIT_SCALE[u] ** 2)


def charts(res, areas, vols, p, object_area):
    """The four chart images keyed by file name."""
    app = p["areaPerPixel"]
    app3 = app * math.sqrt(app)
    mask = p["binMask"]
    limits = [limit_decimals(x, app)[0] for x in p["binThrPx"]]  # no limits set: from the pixels
    lim_unit = unit_for(max(limits), 2)
    t = [limit_in_unit(x, app, lim_unit) for x in p["binThrPx"]]
    tv_values = [0.752 * x * math.sqrt(x) for x in limits]
    vol_unit = unit_for(max(tv_values), 3)
    tv = ["%.2f" % x if vol_unit == "u" else in_unit(x, vol_unit, 3, False) for x in tv_values]
    n = len(areas)

    def fmt(value, factor, u, power):
        # without a single pore every number of the charts reads 0.00
        return in_unit(value * factor, u, power) if n else "0.00"

    def fmt_unit(value, factor, power):
        u = unit_for(value * factor, power) if n else "u"
        return fmt(value, factor, u, power) + " " + unit_name(u, power)

    def total(v, power):
        u = unit_for(v, power)
        if power == 2 and u == "u" and v >= 1000:
            number = "%d" % math.trunc(v)
        elif u == "u":
            number = "%.2f" % v
        else:
            number = in_unit(v, u, power, False)
        return number + " " + unit_name(u, power)

    a_stats = statistics(areas, float(FULL))
    v_stats = statistics(vols, 0.752 * FULL * math.sqrt(FULL))
    type3 = p["imageType"] == 3
    R = object_area if type3 else float(FULL)
    RV = R * 255
    out = {}

    img = np.full((500, 880, 3), 255, np.uint8)
    bars(img, res["areaCount"], res["areaCountPct"], mask)
    text(img, "Relative frequency of pore areas in 8 area ranges", 255, 20)
    for k in range(7):
        text(img, t[k], 130 + 100 * k, 370)
    text(img, "Area ranges [%s]" % unit_name(lim_unit, 2), 390, 390)
    text(img, "Count ...................", 50, 420)
    text(img, "%d" % n, 220, 420)
    for label, value, (x, y) in (("Min .......................", a_stats[0], (50, 440)),
                                 ("Max ......................", a_stats[1], (50, 460)),
                                 ("Mean ....................", a_stats[2], (500, 440)),
                                 ("StdDev .................", a_stats[3], (500, 460))):
        text(img, label, x, y)
        text(img, fmt_unit(value, app, 2), x + (170 if x == 50 else 200), y)
    out["LastAreaFreq%.png"] = img

    img = np.full((600, 880, 3), 255, np.uint8)
    bars(img, res["areaSum"], res["areaSumPct"], mask)
    if type3:
        text(img, "Total area of pores in 8 area ranges (in relation to the object area)", 150, 20)
        text(img, "Object area = %d pixels = %s" % (math.trunc(object_area), total(object_area * app, 2)), 220, 40)
    else:
        text(img, "Total area of pores in 8 area ranges (in relation to the whole image area)", 150, 20)
        text(img, "Image area = %dx%d = %d pixels = %s" % (W_, H_, FULL, total(FULL * app, 2)), 220, 40)
    for k in range(7):
        text(img, t[k], 130 + 100 * k, 370)
    text(img, "Area ranges [%s]" % unit_name(lim_unit, 2), 390, 390)
    su = unit_for(max(res["areaSum"]) * app, 2) if n else "u"
    for c in range(8):
        v = res["areaSum"][c]
        own = unit_for(v * app, 2) if n else su
        text(img, fmt(v, app, su, 2) if own == su or v == 0 else fmt_unit(v, app, 2), 60 + 100 * c, 420 + 20 * c)
    text(img, "Sum of pore areas in each range (%s)" % unit_name(su, 2), 60, 520)
    text(img, "Overall:", 60, 580)
    text(img, "%.2f%%" % sum(res["areaSumPct"]), 160, 580)
    text(img, fmt_unit(sum(res["areaSum"]), app, 2), 260, 580)
    out["LastAreaCum%.png"] = img

    img = np.full((500, 880, 3), 255, np.uint8)
    bars(img, res["volumeCount"], res["volumeCountPct"], mask)
    text(img, "Relative frequency of pore volumes in 8 volume ranges", 255, 20)
    for k in range(7):
        text(img, tv[k], 130 + 100 * k, 370)
    text(img, "Volume ranges [%s]" % unit_name(vol_unit, 3), 350, 395)
    text(img, "Count ...................", 50, 440)
    text(img, "%d" % n, 220, 440)
    for label, value, (x, y) in (("Min .......................", v_stats[0], (50, 460)),
                                 ("Max ......................", v_stats[1], (50, 480)),
                                 ("Mean ....................", v_stats[2], (500, 460)),
                                 ("StdDev .................", v_stats[3], (500, 480))):
        text(img, label, x, y)
        text(img, fmt_unit(value, app3, 3), x + (170 if x == 50 else 200), y)
    out["LastVolumeFreq%.png"] = img

    img = np.full((600, 880, 3), 255, np.uint8)
    bars(img, res["volumeSum"], res["volumeSumPct"], mask)
    if type3:
        text(img, "Total volume of pores in 8 volume ranges (in relation to the object volume)", 100, 20)
        text(img, "Object volume = %.2f voxels = %s" % (RV, total(RV * app3, 3)), 220, 40)
    else:
        text(img, "Total volume of pores in 8 volume ranges (in relation to the whole image volume)", 100, 20)
        text(img, "Image volume = %.2f voxels = %s" % (RV, total(RV * app3, 3)), 220, 40)
    for k in range(7):
        text(img, tv[k], 130 + 100 * k, 370)
    text(img, "Volume ranges [%s]" % unit_name(vol_unit, 3), 350, 395)
    vu = unit_for(max(res["volumeSum"]) * app3, 3) if n else "u"
    for c in range(8):
        v = res["volumeSum"][c]
        own = unit_for(v * app3, 3) if n else vu
        text(img, fmt(v, app3, vu, 3) if own == vu or v == 0 else fmt_unit(v, app3, 3), 60 + 100 * c, 420 + 20 * c)
    text(img, "Sum of pore volumes in each range (%s)" % unit_name(vu, 3), 60, 520)
    text(img, "Overall:", 60, 580)
    text(img, "%.2f%%" % sum(res["volumeSumPct"]), 160, 580)
    text(img, fmt_unit(sum(res["volumeSum"]), app3, 3), 260, 580)
    out["LastVolumeCum%.png"] = img
    return out
