#include "Vantle/Utilities/LogRedaction.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *kind;
    QString line;
    QString expected;
};

TEST(LogRedaction, RemovesEverySecretKindAndKeepsTheRest)
{
    const QString jwt = QStringLiteral("eyJhbGciOiJFUzI1NiIsInR5cCI6ImRwb3Arand0In0.eyJodG0iOiJQT1NUIn0.c2lnbmF0dXJl");
    const Case cases[] = {
        {"bearer header", QStringLiteral("Authorization: Bearer oas_3f1c2e9a7b5d"),
         QStringLiteral("Authorization: Bearer <redacted>")},
        {"bearer, any case", QStringLiteral("sent bearer abc.DEF-123_~+/= to /x"),
         QStringLiteral("sent bearer <redacted> to /x")},
        {"session token by shape", QStringLiteral("stored oas_1_9c2f0e7a1b3d for later"),
         QStringLiteral("stored <redacted> for later")},
        {"refresh token by shape", QStringLiteral("rotated rt_4_ab12cd"), QStringLiteral("rotated <redacted>")},
        {"session token as JSON", QStringLiteral("{\"oas\":\"opaque-secret\",\"ok\":true}"),
         QStringLiteral("{\"oas\":\"<redacted>\",\"ok\":true}")},
        {"refresh token as key=value", QStringLiteral("refresh_token=zzz999 status=200"),
         QStringLiteral("refresh_token=<redacted> status=200")},
        {"app-session header", QStringLiteral("X-Orvalen-App-Session: s3cr3t"),
         QStringLiteral("X-Orvalen-App-Session: <redacted>")},
        {"DPoP proof as JWT", QStringLiteral("DPoP: ") + jwt, QStringLiteral("DPoP: <redacted>")},
        {"JWT alone", QStringLiteral("id_token ") + jwt + QStringLiteral(" ok"), QStringLiteral("id_token <redacted> ok")},
        {"JWT cut after its header", QStringLiteral("proof eyJhbGciOiJFUzI1NiJ9.eyJ"), QStringLiteral("proof <redacted>")},
        {"authorization code in a callback URL",
         QStringLiteral("resume vantle://auth/callback?code=abc123&state=xyz done"),
         QStringLiteral("resume vantle://auth/callback?<redacted> done")},
        {"query string of an https URL", QStringLiteral("GET https://id.orvalen.dev/api/x?token=t&app=vantle#frag"),
         QStringLiteral("GET https://id.orvalen.dev/api/x?<redacted>")},
        {"fragment alone", QStringLiteral("open https://auth.example.test/cb#access_token=abc"),
         QStringLiteral("open https://auth.example.test/cb?<redacted>")},
        {"query of a bare path", QStringLiteral("request_failed endpoint=/api/v1/stream?oas=abc status=401"),
         QStringLiteral("request_failed endpoint=/api/v1/stream?<redacted> status=401")},
        {"code as a named field", QStringLiteral("exchange authorization_code=Q9x code_verifier=Zz"),
         QStringLiteral("exchange authorization_code=<redacted> code_verifier=<redacted>")},
        {"password and key", QStringLiteral("password: hunter2 api_key=k-1"),
         QStringLiteral("password: <redacted> api_key=<redacted>")},
        {"e-mail address", QStringLiteral("signed in as someone.else+tag@example.co.uk."),
         QStringLiteral("signed in as <email>.")},
        {"e-mail in JSON", QStringLiteral("{\"email\":\"a@b.test\"}"), QStringLiteral("{\"email\":\"<email>\"}")},
        // What must stay readable.
        {"error codes and statuses", QStringLiteral("timer_start_failed error=401 code=sign_in_required"),
         QStringLiteral("timer_start_failed error=401 code=sign_in_required")},
        {"support code", QStringLiteral("manual diagnostic upload succeeded code=7K3M9Q"),
         QStringLiteral("manual diagnostic upload succeeded code=7K3M9Q")},
        {"endpoint without a query", QStringLiteral("GET https://id.orvalen.dev/api/whoami status=200"),
         QStringLiteral("GET https://id.orvalen.dev/api/whoami status=200")},
        {"words near a scheme name", QStringLiteral("dpop_generation_failed kind=marketing_me DPoP proof missing"),
         QStringLiteral("dpop_generation_failed kind=marketing_me DPoP proof missing")},
        {"snake_case event with token in it", QStringLiteral("token_refresh_failed class=transport"),
         QStringLiteral("token_refresh_failed class=transport")},
        {"a question that is not a query", QStringLiteral("why? because"), QStringLiteral("why? because")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogRedaction::redact(c.line).toStdString(), c.expected.toStdString()) << c.kind;
}

TEST(LogRedaction, CutsLongLinesCleanly)
{
    struct CutCase {
        const char *kind;
        QString line;
        qsizetype max;
        QString expected;
    };
    const QString suffix = QStringLiteral(" \u2026 [truncated]");
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const CutCase cases[] = {
        {"fits", QStringLiteral("short line"), 64, QStringLiteral("short line")},
        {"exactly fits", QString(64, QLatin1Char('a')), 64, QString(64, QLatin1Char('a'))},
        {"at a space", QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"), 16 + suffix.size(),
         QStringLiteral("alpha beta") + suffix},
        {"no space: hard cut", QString(100, QLatin1Char('x')), 20 + suffix.size(), QString(20, QLatin1Char('x')) + suffix},
        {"never inside a surrogate pair", QString(19, QLatin1Char('x')) + smile + QString(50, QLatin1Char('y')),
         20 + suffix.size(), QString(19, QLatin1Char('x')) + suffix},
    };
    for (const CutCase &c : cases) {
        const QString cut = LogRedaction::cut(c.line, c.max);
        EXPECT_EQ(cut.toStdString(), c.expected.toStdString()) << c.kind;
        EXPECT_LE(cut.size(), std::max(c.max, c.line.size() <= c.max ? c.line.size() : c.max)) << c.kind;
    }
}

} // namespace
