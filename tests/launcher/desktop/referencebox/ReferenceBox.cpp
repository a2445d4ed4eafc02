// Shows an error box with the given text and button text, built as the launcher's dialog service builds its
// boxes, and waits until it is closed: the picture that a launcher's box with those texts must show.
// Usage: fenwick_reference_box <text> <button text>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        return 2;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Reference box"), QString::fromUtf8(argv[1]),
                    QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8(argv[2]));
    return box.exec() >= 0 ? 0 : 1;
}
