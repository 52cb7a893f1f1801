#pragma once
// Stands in for the desktop while it lives: records every document, folder or page the
// window asks the desktop to open, and opens none of them.

#include <QObject>
#include <QStringList>
#include <QUrl>

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    /// Takes the URLs of `schemes` ("file" for documents and folders, "https" for pages).
    explicit OpenedUrls(const QStringList& schemes = {QStringLiteral("file")});
    ~OpenedUrls() override;

    QList<QUrl> urls;   ///< every URL, in order
    QStringList files;  ///< the local files among them, in order

public slots:
    void open(const QUrl& url);

private:
    QStringList schemes_;
};
