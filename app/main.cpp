#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("KelvoExplorer 20.3.10.0");
    w.show();
    return app.exec();
}
