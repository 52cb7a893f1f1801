#pragma once
// The parameter and result record shared by KelvoExplorer and KelvoLibrary.
//
// Its byte layout is fixed (536 bytes, little-endian, natural alignment) and was laid
// out for a 32-bit process with a 4-byte pointer at offset 0. On 64-bit builds that slot
// stays a 4-byte integer so every other offset holds; the library never reads it, and the
// main program keeps its pointer to the 260-byte path buffer beside the record.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 8)
struct ProcessParams {
    std::uint32_t lastFileName;   ///< 0x000 32-bit pointer slot, unused on 64-bit builds
    std::int32_t displayFlags;    ///< 0x004 bit 0 area charts, bit 1 volume charts, bit 2 3D model
    std::int32_t imageType;       ///< 0x008 1, 2 or 3: segmentation method
    std::uint8_t reserved[20];    ///< 0x00C zero, unused
    std::int32_t runMode;         ///< 0x020 0 step, 1 single run, 2 batch run
    std::int32_t removeFlags;     ///< 0x024 bit 0 uncertain-size border objects, bit 1 too large ones
    std::uint8_t binMask;         ///< 0x028 bit k: size class k+1 selected
    std::uint8_t padding1[3];     ///< 0x029
    std::int32_t binThrPx[7];     ///< 0x02C class limits in pixels, ascending
    std::int32_t tooLargeThrPx;   ///< 0x048 too-large limit in pixels
    std::uint8_t padding2[4];     ///< 0x04C
    double areaPerPixel;          ///< 0x050 square micrometres per pixel
    double areaCountPct[8];       ///< 0x058 out: pores per class, % of all pores
    double areaSumPct[8];         ///< 0x098 out: pore area per class, % of the reference area
    std::int32_t areaCount[8];    ///< 0x0D8 out: pores per class
    double areaSum[8];            ///< 0x0F8 out: pore area per class, pixels
    double volumeCountPct[8];     ///< 0x138 out
    double volumeSumPct[8];       ///< 0x178 out
    std::int32_t volumeCount[8];  ///< 0x1B8 out
    double volumeSum[8];          ///< 0x1D8 out: pore volume per class, voxels
};
#pragma pack(pop)

static_assert(sizeof(ProcessParams) == 536, "ProcessParams must be 536 bytes");
static_assert(offsetof(ProcessParams, lastFileName) == 0x000, "layout");
static_assert(offsetof(ProcessParams, displayFlags) == 0x004, "layout");
static_assert(offsetof(ProcessParams, imageType) == 0x008, "layout");
static_assert(offsetof(ProcessParams, reserved) == 0x00C, "layout");
static_assert(offsetof(ProcessParams, runMode) == 0x020, "layout");
static_assert(offsetof(ProcessParams, removeFlags) == 0x024, "layout");
static_assert(offsetof(ProcessParams, binMask) == 0x028, "layout");
static_assert(offsetof(ProcessParams, binThrPx) == 0x02C, "layout");
static_assert(offsetof(ProcessParams, tooLargeThrPx) == 0x048, "layout");
static_assert(offsetof(ProcessParams, areaPerPixel) == 0x050, "layout");
static_assert(offsetof(ProcessParams, areaCountPct) == 0x058, "layout");
static_assert(offsetof(ProcessParams, areaSumPct) == 0x098, "layout");
static_assert(offsetof(ProcessParams, areaCount) == 0x0D8, "layout");
static_assert(offsetof(ProcessParams, areaSum) == 0x0F8, "layout");
static_assert(offsetof(ProcessParams, volumeCountPct) == 0x138, "layout");
static_assert(offsetof(ProcessParams, volumeSumPct) == 0x178, "layout");
static_assert(offsetof(ProcessParams, volumeCount) == 0x1B8, "layout");
static_assert(offsetof(ProcessParams, volumeSum) == 0x1D8, "layout");
