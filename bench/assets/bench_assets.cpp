// Drawing the reference patterns (the build draws all fifteen) and converting result
// tables to spreadsheets.
#include "PatternGenerator.h"
#include "SheetWriter.h"
#include "TableReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// One pattern of each image type: 1 (flood passes), 11 (adaptive), 13 (adaptive + object).
void BM_DrawPattern(benchmark::State& state) {
    const int number = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(patterns::generatePattern(number).image.data);
}
BENCHMARK(BM_DrawPattern)->Arg(1)->Arg(11)->Arg(13)->Unit(benchmark::kMillisecond);

std::string areaFreqTable(int lines) {
    std::ostringstream s;
    s << "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r\n";
    for (int i = 0; i < lines; ++i)
        s << "12.5 33.3333 0 " << i << " 4.16667 20.8333 8.33333 20.8333 /data/run " << i % 97 << "/M " << i
          << ".tif 07\r\n";
    return s.str();
}

// Reading and writing one table of `range(0)` lines, as one converter job does.
void BM_ConvertTable(benchmark::State& state) {
    const std::string text = areaFreqTable(static_cast<int>(state.range(0)));
    csvcnv::Options options = csvcnv::parseOptions(
        {"in.txt", "out.xls", "/SRCSEPSPACE",
         "/TYPES:Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Image:C,Class:N", "/SKIPDUPS"});
    const std::string target = "/tmp/bench_csvcnv_" + std::to_string(::getpid()) + ".xls";
    for (auto _ : state) {
        std::istringstream in(text);
        csvcnv::writeSheet(csvcnv::readTable(in, options), target);
    }
    std::remove(target.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConvertTable)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
