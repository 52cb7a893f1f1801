// The compiled half of the Python module `kelvo`: settings, one picture's analysis and the
// batch, over the workflow library. The Python half (kelvo/__init__.py) turns the tables
// into columns and gives the friendly signatures.
#include "ArrayPicture.h"
#include "PictureAnalysis.h"

#include "BatchRun.h"
#include "Calibration.h"
#include "ImageNames.h"
#include "IniFile.h"
#include "OutputAccess.h"
#include "OutputFolders.h"
#include "ProcessLimits.h"
#include "BatchEngine.h"
#include "QtPictureLoader.h"
#include "ScratchFolder.h"
#include "Segmentation.h"
#include "Settings.h"
#include "TableColumns.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QDir>
#include <QFile>

#include <filesystem>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

QString program_folder;  // set once at import

// These two convert through UTF-8, which is also how pybind11 hands over a Python str. File paths
// go through QFile::decodeName instead.
std::string text(const QString& s) { return s.toStdString(); }
QString qtext(const std::string& s) { return QString::fromStdString(s); }

/// The settings file's values, those the window showed at the start (so that writing them
/// keeps the class limits nobody changed) and the file they came from (a new file written
/// starts as its copy, keeping what the window never writes).
struct PySettings {
    // What get and set work on, and what an analysis or a batch runs with.
    Settings values;
    // The baseline that writeSettings compares with; setValue leaves it alone.
    Settings shown;
    // Absolute path, or empty for settings made from the defaults.
    std::string source;
};

// Reads the file, refuses it at the first problem batchProblems reports, and keeps the values in
// their shown form. A std::runtime_error while reading is turned into SettingsError, so that
// Python sees one exception type for a bad settings file.
PySettings readPySettings(const std::string& path) {
    Settings stored;
    try {
        stored = readSettings(IniFile(QFile::decodeName(path.c_str())));
    } catch (const std::runtime_error& e) {
        throw kelvo::SettingsError(e.what());
    }
    // As kelvo-batch refuses them: a value that cannot be right would fall back to its default.
    if (const auto problems = batchProblems(stored); !problems.empty())
        throw kelvo::SettingsError("settings file " + path + ": " + text(problems.front().message));
    // Both copies start equal, so a later difference between them is a change made through set.
    // The path is made absolute so that writePySettings still finds the source after a change of
    // working directory.
    const Settings shown = stored.asShown();
    return {shown, shown, fs::absolute(path).string()};
}

// An existing file is updated in place; a new one starts as a copy of the source, or empty where
// there is no source any more. The settings are checked before the disk is touched, so values that
// checkRunSettings throws on neither create nor change a file.
void writePySettings(const PySettings& s, const std::string& path) {
    kelvo::checkRunSettings(s.values);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        if (!s.source.empty() && fs::exists(s.source, ec))
            fs::copy_file(s.source, path);
        else if (!QFile(QFile::decodeName(path.c_str())).open(QIODevice::WriteOnly))
            throw kelvo::SettingsError("cannot write the settings file " + path);
    }
    // Opened only now, after the copy, so that it starts from the keys the source file held.
    IniFile ini(QFile::decodeName(path.c_str()));
    writeSettings(s.values, ini, &s.shown);
}

// Splits at the first slash: "A/B/C" is section "A", key "B/C". A name without a slash (-1) or
// with an empty section (0) is not looked up at all and ends in Python's KeyError, like an unknown
// key.
const settings::Key& settingsKey(const std::string& name) {
    const QString n = qtext(name);
    const int slash = n.indexOf('/');
    const settings::Key* k = slash > 0 ? settings::findKey(n.left(slash), n.mid(slash + 1)) : nullptr;
    if (!k) throw py::key_error("no settings key " + name + " (keys are \"Section/Key\")");
    return *k;
}

/// A Python value as the settings file would hold it.
QString valueText(const py::handle& value) {
    // Must come before the int test: Python's bool is a subclass of int, and True would otherwise
    // become the text "True" instead of "1".
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    // Taken through its text, not a C++ int, so a number too large for int reaches readValue to be
    // judged there instead of failing in the cast.
    if (py::isinstance<py::int_>(value)) return qtext(py::str(value).cast<std::string>());
    if (py::isinstance<py::float_>(value)) return qtext(py::repr(value).cast<std::string>());  // shortest, exact
    if (py::isinstance<py::str>(value)) return qtext(value.cast<std::string>());
    throw py::type_error("a settings value is a number, a flag or a text");
}

// The member is a pointer into s.values, and its type decides the Python type returned. Keep one
// branch per pointer type.
py::object getValue(PySettings& s, const std::string& name) {
    const settings::Key& k = settingsKey(name);
    const settings::Member member = k.member(s.values);
    // Must come before the general text branch, because a calibration is held as a QString too. It
    // is returned as a float where it parses and as the stored text where it does not, so callers
    // must expect both.
    if (k.kind == settings::Kind::Calibration) {
        try {
            return py::float_(parseSizeCalibration(text(k.name()), text(*std::get<QString*>(member))));
        } catch (const InputValueError&) {
            return py::str(text(*std::get<QString*>(member)));
        }
    }
    if (auto* t = std::get_if<QString*>(&member)) return py::str(text(**t));
    if (auto* b = std::get_if<bool*>(&member)) return py::bool_(**b);
    if (auto* i = std::get_if<int*>(&member)) return py::int_(**i);
    if (auto* d = std::get_if<double*>(&member)) return py::float_(**d);
    if (auto* m = std::get_if<SegmentationMethod*>(&member)) return py::str(segmentationName(**m));
    // The one type left over: std::get throws std::bad_variant_access if Member gains a type that
    // has no branch above.
    const DataBarChoice& c = *std::get<DataBarChoice*>(member);
    if (c.mode == DataBarChoice::Mode::Rows) return py::int_(c.rows);
    return py::str(c.text());
}

/// Checked as the window checks a typed value: a value that cannot be right changes nothing.
void setValue(PySettings& s, const std::string& name, const py::handle& value) {
    const settings::Key& k = settingsKey(name);
    const QString t = valueText(value);
    // Trimmed for this test only; readValue gets the text as it was given.
    if (t.trimmed().isEmpty()) throw kelvo::SettingsError(name + " needs a value");
    // readValue fills a copy, which replaces s.values only when no problem is reported, so a
    // failed set cannot leave a half-made change.
    Settings changed = s.values;
    const QString problem = settings::readValue(k, t, changed);
    if (!problem.isEmpty()) throw kelvo::SettingsError(text(problem));
    s.values = changed;
}

// Wraps a matrix as a numpy array, without copying the pixels where they are continuous. The
// cv::Mat on the heap holds a reference to the pixel buffer, and the capsule deletes it when numpy
// lets go of the array, so the result may outlive `m`.
py::array matArray(const cv::Mat& m) {
    if (m.empty()) return py::array();
    // The array is made from a shape without strides, which means tightly packed rows; a matrix
    // with gaps between its rows is therefore cloned first.
    auto* kept = new cv::Mat(m.isContinuous() ? m : m.clone());
    const py::capsule owner(kept, [](void* p) { delete static_cast<cv::Mat*>(p); });
    // One channel gives (rows, columns); three channels give (rows, columns, 3).
    std::vector<py::ssize_t> shape{kept->rows, kept->cols};
    if (kept->channels() > 1) shape.push_back(kept->channels());
    const py::dtype type = kept->depth() == CV_32S ? py::dtype::of<std::int32_t>() : py::dtype::of<std::uint8_t>();
    // By now `owner` holds the matrix, so it is freed on this path too.
    if (kept->depth() != CV_32S && kept->depth() != CV_8U) throw std::logic_error("unexpected matrix type");
    return py::array(type, shape, kept->data, owner);
}

py::dict inputNotes(const InputNotes& n) {
    py::dict d;
    d["file_width"] = n.fileWidth;
    d["file_height"] = n.fileHeight;
    d["pages"] = n.pages;
    d["analysed_width"] = n.analysedWidth;
    d["analysed_height"] = n.analysedHeight;
    d["data_bar_rows"] = n.dataBarRows;
    d["data_bar_found"] = n.dataBarFound;
    d["pixels_per_100um"] = n.pixelsPer100um;
    // An empty source is passed on as "typed", so Python always finds a text here.
    d["scale_source"] = n.scaleSource.empty() ? std::string("typed") : n.scaleSource;
    if (n.greyRange)
        d["grey_range"] = py::make_tuple(n.greyRange->low, n.greyRange->high);
    else
        d["grey_range"] = py::none();
    return d;
}

// Copies the values, so the array does not depend on the vector's lifetime; the numpy type follows
// from T.
template <typename T>
py::array numbers(const std::vector<T>& values) {
    py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), a.mutable_data());
    return std::move(a);
}

/// The columns as (name, numpy array) pairs: int64, float64, bool, or objects for text.
py::list columnList(const std::vector<TableColumn>& columns) {
    py::list out;
    for (const TableColumn& c : columns) {
        py::object values;
        switch (c.kind) {
            case TableColumn::Kind::Integer:
                values = numbers(c.integers);
                break;
            case TableColumn::Kind::Decimal:
                values = numbers(c.decimals);
                break;
            case TableColumn::Kind::Flag: {
                // Made as a bool array explicitly, so numpy gets that type whatever the element
                // type of `flags` is.
                py::array_t<bool> a(static_cast<py::ssize_t>(c.flags.size()));
                std::copy(c.flags.begin(), c.flags.end(), a.mutable_data());
                values = std::move(a);
                break;
            }
            case TableColumn::Kind::Text: {
                py::list texts;
                for (const std::string& t : c.texts) texts.append(py::str(t));
                // With dtype object the array keeps the Python strings themselves; numpy would
                // otherwise pick a fixed-width text type.
                values = py::module_::import("numpy").attr("array")(texts, py::arg("dtype") = "object");
                break;
            }
        }
        out.append(py::make_tuple(c.name, values));
    }
    return out;
}

// Plain C++ results only, so that it can be filled while Python's lock is released.
struct Analysed {
    kelvo::PictureAnalysis analysis;
    std::vector<TableColumn> pores;
};

// Builds Python objects, so it must run with Python's lock held, after analyseReleased has
// returned.
py::dict analysisDict(const Analysed& analysed) {
    const kelvo::PictureAnalysis& a = analysed.analysis;
    py::dict d;
    d["pores"] = columnList(analysed.pores);
    d["summary_header"] = kelvo::summaryHeader();
    d["summary_row"] = a.summaryRow;
    // Bytes, not str: pybind11 would try to decode a std::string as UTF-8, which PNG data is not.
    d["overlay_png"] = py::bytes(a.overlayPng);
    d["labels"] = matArray(a.labels);
    d["enhanced"] = matArray(a.enhanced);
    d["overlay"] = matArray(a.overlay);
    d["closest_pattern"] = a.closestPattern;
    d["input"] = inputNotes(a.input);
    return d;
}

// Lets other Python threads run during the analysis and the parsing of its table, so nothing in
// here may touch a Python object. The lock is taken back when `release` goes out of scope, on an
// exception too.
Analysed analyseReleased(const fs::path& path, const Settings& settings) {
    py::gil_scoped_release release;
    Analysed a{kelvo::analysePicture(path, settings), {}};
    a.pores = tableColumns(a.analysis.poreTable);
    return a;
}

py::dict analyseFile(const std::string& path, const PySettings& settings) {
    return analysisDict(analyseReleased(path, settings.values));
}

// Checks the array, writes it as a scratch TIFF and analyses that file by the same path as
// analyseFile.
py::dict analyseArray(const py::array& array, const PySettings& settings, const std::string& name) {
    if (array.ndim() != 2) throw py::value_error("a picture is a 2-D array (rows, columns)");
    // The type tests below compare and never convert: a float64 array is refused, since only
    // 32-bit floats match.
    ArrayPicture picture;
    if (py::isinstance<py::array_t<std::uint8_t>>(array))
        picture.kind = ArrayPicture::Kind::Grey8;
    else if (py::isinstance<py::array_t<std::uint16_t>>(array))
        picture.kind = ArrayPicture::Kind::Grey16;
    else if (py::isinstance<py::array_t<float>>(array))
        picture.kind = ArrayPicture::Kind::Float32;
    else
        throw py::type_error("a picture array holds uint8, uint16 or float values");
    if (array.shape(0) == 0 || array.shape(1) == 0)
        throw kelvo::PictureError("the picture is empty (" + std::to_string(array.shape(1)) + " × " +
                                  std::to_string(array.shape(0)) + " pixels)");
    // writeArrayTiff copies each row in one piece, so the values of a row must be adjacent. With
    // uint8, a[:, ::2] has a step of 2 bytes for items of 1 and is refused; a[::2] and a[:, 10:20]
    // pass, as the row stride covers them. The reversed a[::-1] has a negative stride and is
    // refused.
    if (array.strides(1) != array.itemsize() || array.strides(0) <= 0)
        throw py::value_error("the picture array must have contiguous rows");
    picture.pixels = array.data();
    picture.height = static_cast<int>(array.shape(0));
    picture.width = static_cast<int>(array.shape(1));
    picture.stride = static_cast<std::size_t>(array.strides(0));
    // The sides are tested first, so the product is at most 100000 * 100000 = 10^10 and fits 64
    // bits. A picture of 10000 x 10000 just passes; 10000 x 10001 does not.
    if (array.shape(0) > 100000 || array.shape(1) > 100000 || array.shape(0) * array.shape(1) > 100'000'000)
        throw kelvo::PictureError("the picture is larger than 100 megapixels");
    // Held while the worker reads it: the array is written out before the lock is let go.
    const ScratchFolder scratch;
    const fs::path file = scratch.path() / "picture.tif";
    writeArrayTiff(picture, file);
    try {
        return analysisDict(analyseReleased(file, settings.values));
    } catch (const kelvo::PictureError& e) {
        // Named as the caller names the picture, not by its scratch file.
        std::string message = e.what();
        for (std::size_t at; (at = message.find(file.string())) != std::string::npos;)
            message.replace(at, file.string().size(), name);
        // Thrown as the same type again, so Python still gets PictureError.
        throw kelvo::PictureError(message);
    }
}

// Settings, input folder and file names are checked before any output folder is made. Problems
// found after the engine has started come back as text in the result, so the caller must look at
// "problems".
py::dict runBatch(const std::string& folderPath, const std::string& out, int jobs, const PySettings& settings) {
    kelvo::checkRunSettings(settings.values);
    const QDir folder(QFile::decodeName(folderPath.c_str()));
    if (!folder.exists()) throw kelvo::PictureError("no such folder: " + folderPath);
    BatchJob job;
    job.folder = folder.absolutePath();
    job.names = ListBatchImages(job.folder);
    job.unread = UndecodableBatchImages(job.folder);
    // A folder whose only images have undecodable names still goes on, with those names handed
    // over in job.unread.
    if (job.names.isEmpty() && job.unread.empty())
        throw kelvo::PictureError("no image was processed: " + text(job.folder) + " holds no *.tif or *.tiff file");
    job.settings = settings.values;
    job.outDir = fs::absolute(out);
    // As kelvo-batch: one worker per CPU this process may use.
    job.jobs = jobs > 0 ? jobs : kelvo::usableCpuCount();
    job.plotter = program_folder + "/kelvo-plot";
    // Made before outputFolderProblem looks at the results folder; missing parents are created and
    // folders already there are kept.
    for (const char* dir : kOutputFolders) fs::create_directories(job.outDir / dir);
    if (const std::string problem = outputFolderProblem(job.outDir); !problem.empty())
        throw std::runtime_error("the results cannot be written: " + problem + "; nothing was processed");
    BatchResult result;
    {
        // The engine gets plain C++ data only. The lock is back at the end of this block, before
        // the dict below is built.
        py::gil_scoped_release release;
        result = BatchEngine::run(job);
    }
    py::dict d;
    d["run_id"] = result.runId;
    d["done"] = result.done;
    // Both sides are cast to py::object because the conditional operator needs one common type.
    d["report"] = result.reportWritten ? py::object(py::str(result.reportPath)) : py::object(py::none());
    // Gathers the problems one per line, with a line break only between entries, so an empty text
    // means that none was reported.
    std::string problems = result.resultProblems;
    if (!result.lastRunProblem.empty()) problems += (problems.empty() ? "" : "\n") + result.lastRunProblem;
    for (const auto& file : result.unwritten)
        problems += (problems.empty() ? "" : "\n") + file.string() + " could not be written";
    d["problems"] = problems;
    return d;
}

}  // namespace

PYBIND11_MODULE(_kelvo, m) {
    m.doc() = "KelvoExplorer's analysis (compiled part)";
    // Static because the translator below captures nothing and still has to reach them. The other
    // two derive from Error, so `except Error` in Python catches both.
    static py::exception<std::exception> error(m, "Error", PyExc_RuntimeError);
    static py::exception<kelvo::SettingsError> settingsError(m, "SettingsError", error.ptr());
    static py::exception<kelvo::PictureError> pictureError(m, "PictureError", error.ptr());
    // An exception that matches no branch leaves this function and goes on to pybind11's own
    // translators: a std::runtime_error arrives as a plain RuntimeError, not as Error.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const kelvo::SettingsError& e) {
            settingsError(e.what());
        } catch (const kelvo::PictureError& e) {
            pictureError(e.what());
        } catch (const InputValueError& e) {
            // A bad input value counts as a settings problem for the Python caller.
            settingsError(e.what());
        }
    });

    // Has to be called before `batch`, which takes the path of kelvo-plot from this folder.
    m.def("set_program_folder", [](const std::string& folder) {
        program_folder = QFile::decodeName(folder.c_str());
        installQtPictureModule(program_folder);
    });

    py::class_<PySettings>(m, "Settings", "The values of a settings file, as the Settings page shows them.")
        .def(py::init([] {
            // Default settings have no source, so writing them to a new path starts from an empty
            // file.
            return PySettings{Settings().asShown(), Settings().asShown(), {}};
        }))
        .def_static("read", &readPySettings, py::arg("path"))
        .def("write", &writePySettings, py::arg("path"))
        .def("copy", [](const PySettings& s) { return s; })
        .def("_assign", [](PySettings& self, const PySettings& other) { self = other; })
        .def_readonly("source", &PySettings::source)
        .def("get", &getValue, py::arg("key"), "The value of \"Section/Key\".")
        .def("set", &setValue, py::arg("key"), py::arg("value"),
             "Sets \"Section/Key\"; SettingsError (nothing changed) for a value that cannot be right.")
        .def_static("keys", [] {
            std::vector<std::string> names;
            for (const settings::Key& k : settings::keys()) names.push_back(text(k.name()));
            return names;
        });

    // Gives the same column form as the "pores" entry of an analysis, for a table that is already
    // at hand as text.
    m.def(
        "table_columns", [](const std::string& table) { return columnList(tableColumns(table)); }, py::arg("table"),
        "A table's columns as (name, numpy array) pairs.");
    // No argument of these three functions has a default here, so the Python half must pass every
    // one.
    m.def("analyse_file", &analyseFile, py::arg("path"), py::arg("settings"));
    m.def("analyse_array", &analyseArray, py::arg("array"), py::arg("settings"), py::arg("name"));
    // A `jobs` of 0 or less means one worker per usable CPU.
    m.def("batch", &runBatch, py::arg("folder"), py::arg("out"), py::arg("jobs"), py::arg("settings"));
}
