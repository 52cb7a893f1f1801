#include "ExcelExport.h"

#include <QDir>
#include <QProcess>

const std::array<ConverterJob, 6> kConverterJobs = {{
    {"OutFiles/_AreaFreq%.txt", "OutFiles/Excel/_AreaFreq%.xls", "Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Image:C,Class:N"},
    {"OutFiles/_AreaCum%.txt", "OutFiles/Excel/_AreaCum%.xls", "Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Total:N,Image:C"},
    {"OutFiles/_Raw/_AreaFreq.txt", "OutFiles/Excel/_Raw/_AreaFreq.xls", "Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Image:C"},
    {"OutFiles/_Raw/_AreaCum.txt", "OutFiles/Excel/_Raw/_AreaCum.xls", "Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Total:N,Image:C"},
    {"OutFiles/_BatchAreaFreq%.txt", "OutFiles/Excel/_BatchAreaFreq%.xls",
     "Ave1:N,Std1:N,Std/Ave_1:N,Ave2:N,Std2:N,Std/Ave_2:N,Ave3:N,Std3:N,Std/Ave_3:N,Ave4:N,Std4:N,Std/Ave_4:N,Ave5:N,Std5:N,Std/Ave_5:N,Ave6:N,Std6:N,Std/Ave_6:N,Ave7:N,Std7:N,Std/Ave_7:N,Ave8:N,Std8:N,Std/Ave_8:N,Folder:C"},
    {"OutFiles/_BatchAreaCum%.txt", "OutFiles/Excel/_BatchAreaCum%.xls",
     "Ave1:N,Std1:N,Std/Ave_1:N,Ave2:N,Std2:N,Std/Ave_2:N,Ave3:N,Std3:N,Std/Ave_3:N,Ave4:N,Std4:N,Std/Ave_4:N,Ave5:N,Std5:N,Std/Ave_5:N,Ave6:N,Std6:N,Std/Ave_6:N,Ave7:N,Std7:N,Std/Ave_7:N,Ave8:N,Std8:N,Std/Ave_8:N,Ave9:N,Std9:N,Std/Ave_9:N,Folder:C"},
}};

QStringList converterArguments(const ConverterJob& job) {
    return {QString::fromUtf8(job.source), QString::fromUtf8(job.target), QStringLiteral("/SRCSEPSPACE"),
            QStringLiteral("/TYPES:") + QString::fromUtf8(job.types), QStringLiteral("/SKIPDUPS")};
}

int StartExcelExport(const QString& programFolder) {
    const QDir dir(programFolder);
    dir.mkdir(QStringLiteral("OutFiles/Excel"));
    const QString converter = dir.absoluteFilePath(QString::fromUtf8(kConverterName));
    int started = 0;
    for (const ConverterJob& job : kConverterJobs)
        if (QProcess::startDetached(converter, converterArguments(job), dir.absolutePath())) ++started;
    return started;
}
