// Where feedback goes and how it is sent. The service's address is a setting
// of the application bundle: the Info dictionary's "DustlarkFeedbackEndpoint",
// filled in when the bundle is built and empty by default. Only an HTTPS
// address whose path is "/api/feedback/" is used; with none, nothing can be
// sent.
#pragma once

#include "app/model/bundle/application_bundle.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace dustlark {

namespace FeedbackEndpoint {

inline const QString infoKey = QStringLiteral("DustlarkFeedbackEndpoint");

// The address when it is usable: https, a host, the path "/api/feedback/",
// and neither user name, password, query nor fragment. Nothing otherwise.
std::optional<QUrl> usable(const QString& address);

// The usable address in the bundle's Info dictionary, or nothing.
std::optional<QUrl> read(const ApplicationBundle& bundle);

// The main bundle's usable address, read on first use and kept for the life
// of the process.
std::optional<QUrl> configured();

}  // namespace FeedbackEndpoint

struct FeedbackServiceConfiguration {
    // The service address, asked for each submission; by default the main
    // bundle's setting.
    std::function<std::optional<QUrl>()> endpoint = FeedbackEndpoint::configured;
    // The longest pause in the transfer before a submission fails.
    std::chrono::milliseconds transferTimeout{20'000};
    // The longest the whole exchange may take.
    std::chrono::milliseconds exchangeTimeout{25'000};
    // Certificate authorities trusted besides the system's. Only tests add
    // any; the service's certificate is always verified.
    QList<QSslCertificate> additionalCertificateAuthorities;
};

}  // namespace dustlark
