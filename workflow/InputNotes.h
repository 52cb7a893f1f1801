#pragma once
// What a run records about its input beside the results: the picture's size and pages,
// the area actually analysed, the data bar left out, where the scale came from and the
// grey range of a deep picture. "OutFiles/LastRun/LastInput.txt" describes the picture of the last run;
// "OutFiles/_Inputs.txt" collects one line for every picture analysed.

#include <filesystem>
#include <optional>
#include <string>

#include "DeepGrey.h"

struct InputNotes {
    int fileWidth = 0;  ///< the picture in the file
    int fileHeight = 0;
    int pages = 1;          ///< pages of the file; the first is analysed
    int analysedWidth = 0;  ///< the area that was analysed, top-left of the picture
    int analysedHeight = 0;
    int dataBarRows = 0;        ///< bottom rows left out as the data bar
    bool dataBarFound = false;  ///< found in the picture (else given as a number of rows)
    double pixelsPer100um = 0;  ///< calibration used
    std::string scaleSource;    ///< empty: the typed calibration; else where the file states it
    std::string scaleUnused;    ///< with the scale from the file asked for: what the file states but is not used
    std::optional<GreyRange> greyRange;  ///< a 16-bit or float picture's range
};

/// The lines of "LastInput.txt", each ending in CR LF.
std::string lastInputText(const InputNotes& notes, const std::string& imagePath);

/// The header of "_Inputs.txt", without line end.
std::string inputsTableHeader();

/// One line of "_Inputs.txt" for a run, without line end: the numbers, "file" or "typed"
/// for the scale, "-" for a missing grey range, then the image path unchanged.
std::string inputsTableLine(const InputNotes& notes, const std::string& imagePath);

/// @brief Writes "LastRun/LastInput.txt" afresh and appends to "_Inputs.txt" (header first
/// into a new file) under `outRoot`. A file that cannot be opened is skipped.
/// @return the number of files written.
int writeInputNotes(const std::filesystem::path& outRoot, const InputNotes& notes, const std::string& imagePath);
