#include "desktop/ToolkitTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>

#include <cstring>

namespace Corvane::Fenwick::Desktop {

namespace {

// The toolkit texts that the launcher's windows show, for the languages of its string table that the
// system's Qt may lack.
class BuiltInTranslator final : public QTranslator {
public:
    explicit BuiltInTranslator(QString language) : language_(std::move(language)) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (language_ == QLatin1String("el") && context != nullptr && sourceText != nullptr &&
            std::strcmp(context, "QPlatformTheme") == 0 && std::strcmp(sourceText, "OK") == 0) {
            return QStringLiteral("Εντάξει");
        }
        return QString();
    }

    bool isEmpty() const override { return language_ != QLatin1String("el"); }

private:
    QString language_;
};

}  // namespace

ToolkitTranslations::ToolkitTranslations(const std::string& culture) {
    // Culture names use a hyphen ("el-GR"), Qt's locale names an underscore.
    const QLocale locale(QString::fromStdString(culture).replace(QLatin1Char('-'), QLatin1Char('_')));
    const QString language = QLocale::languageToCode(locale.language());

    // Installed first, so that a system translation installed after it is asked first.
    builtIn_ = std::make_unique<BuiltInTranslator>(language);
    if (!builtIn_->isEmpty()) {
        builtInInstalled_ = QCoreApplication::installTranslator(builtIn_.get());
    }
    if (culture.empty()) {
        return;  // the invariant culture keeps Qt's own English
    }
    system_ = std::make_unique<QTranslator>();
    if (system_->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        systemInstalled_ = QCoreApplication::installTranslator(system_.get());
    }
}

ToolkitTranslations::~ToolkitTranslations() {
    if (systemInstalled_) {
        QCoreApplication::removeTranslator(system_.get());
    }
    if (builtInInstalled_) {
        QCoreApplication::removeTranslator(builtIn_.get());
    }
}

}  // namespace Corvane::Fenwick::Desktop
