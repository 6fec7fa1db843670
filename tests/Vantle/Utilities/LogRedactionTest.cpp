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

// Shapes a line can take once a server's error text or a future log line carries a
// secret: each is taken out whole, wherever it stands, and what was redacted stays so.
TEST(LogRedaction, TakesOutEveryShapeOfASecretWhateverRanFirst)
{
    const Case cases[] = {
        {"a credential glued to a query",
         QStringLiteral("GET /api/v1/items?page=2,authorization=Bearer abcDEF123456 failed"),
         QStringLiteral("GET /api/v1/items?<redacted> <redacted> failed")},
        {"the same in a full URL", QStringLiteral("https://x.test/a?page=2,authorization=Bearer abcDEF123456 x"),
         QStringLiteral("https://x.test/a?<redacted> <redacted> x")},
        {"JSON-escaped pair", QStringLiteral(R"(body={\"oas\":\"opaque-Secret_1\",\"ok\":true})"),
         QStringLiteral(R"(body={\"oas\":\"<redacted>\",\"ok\":true})")},
        {"JSON-escaped refresh token", QStringLiteral(R"(\"refresh_token\": \"rtok-99\")"),
         QStringLiteral(R"(\"refresh_token\": \"<redacted>\")")},
        {"percent-encoded scheme", QStringLiteral("header=Authorization%3A Bearer%20abc.DEF-123 sent"),
         QStringLiteral("header=Authorization%3A Bearer%20<redacted> sent")},
        {"bearer after a form-encoded blank", QStringLiteral("auth=Bearer+abcDEF123 next"),
         QStringLiteral("auth=Bearer+<redacted> next")},
        {"Authorization with the Token scheme", QStringLiteral("Authorization: Token 9f8e7d6c5b4a done"),
         QStringLiteral("Authorization: Token <redacted> done")},
        {"Authorization with an unknown scheme", QStringLiteral("\"authorization\":\"Digest abc=\""),
         QStringLiteral("\"authorization\":\"Digest <redacted>\"")},
        {"Authorization without a scheme", QStringLiteral("authorization=s3cr3t-value&x=1"),
         QStringLiteral("authorization=<redacted>&x=1")},
        {"a cookie header", QStringLiteral("Cookie: session=abc123; theme=dark"), QStringLiteral("Cookie: <redacted>")},
        {"a set-cookie header", QStringLiteral("Set-Cookie: sid=zz9; Path=/; HttpOnly"),
         QStringLiteral("Set-Cookie: <redacted>")},
        {"an API key header", QStringLiteral("x-api-key: k_live_0123 sent"), QStringLiteral("x-api-key: <redacted> sent")},
        {"an API key with a hyphen", QStringLiteral("api-key=k-2"), QStringLiteral("api-key=<redacted>")},
        {"a form body with a code",
         QStringLiteral("body grant_type=authorization_code&code=SplxlOBeZQQYbYS6WxSbIA&redirect_uri=vantle"),
         QStringLiteral("body grant_type=authorization_code&code=<redacted>&redirect_uri=vantle")},
        {"a device code in a form", QStringLiteral("a=1&device_code=GmRh-mHz"), QStringLiteral("a=1&device_code=<redacted>")},
        {"an e-mail address with accents", QString::fromUtf8("from josé.garcía@example.com today"),
         QStringLiteral("from <email> today")},
        {"an e-mail address in another script", QString::fromUtf8("to пользователь@пример.рф."),
         QStringLiteral("to <email>.")},
        {"an e-mail address with a combining accent", QString::fromUtf8("jose\xCC\x81@example.com"),
         QStringLiteral("<email>")},
        // Only a known scheme stays readable: any other word there may be the credential.
        {"authorization without a scheme, then more",
         QStringLiteral("request failed authorization=abcdef0123456789 status=401"),
         QStringLiteral("request failed authorization=<redacted> status=401")},
        {"an Authorization header without a scheme", QStringLiteral("Authorization: c2VjcmV0LXRva2Vu extra"),
         QStringLiteral("Authorization: <redacted>")},
        {"a server's text about an authorization",
         QStringLiteral("invalid authorization: abc123def456 is expired"),
         QStringLiteral("invalid authorization: <redacted> expired")},
        {"a base64 credential holding a '+'", QStringLiteral("authorization=AbCdEfGhIjKl+MnOpQrStUv"),
         QStringLiteral("authorization=<redacted>")},
        {"a known scheme after a form-encoded blank", QStringLiteral("authorization=Basic+AbCdEfGhIjKl"),
         QStringLiteral("authorization=Basic+<redacted>")},
        // A scheme word glued to the rest of a named secret is part of it.
        {"a password starting with a scheme word", QStringLiteral("password=basic-horse-battery-staple"),
         QStringLiteral("password=<redacted>")},
        {"a token starting with a scheme word", QStringLiteral("access_token=dpop.abcdefSECRETSECRET"),
         QStringLiteral("access_token=<redacted>")},
        {"a named secret with its scheme", QStringLiteral("token: DPoP short-proof"),
         QStringLiteral("token: DPoP <redacted>")},
        // A value never runs into the next key, whose own value would be left behind.
        {"an empty value before a quoted secret", QStringLiteral("request api_key= access_token=\"SECRETSECRET1234\""),
         QStringLiteral("request api_key= access_token=\"<redacted>\"")},
        {"a secret glued by ':'", QStringLiteral("x session_token=abc:session_token=\"SECRETSECRET1234\""),
         QStringLiteral("x session_token=<redacted>session_token=\"<redacted>\"")},
        {"a secret glued by '('", QStringLiteral("x code_verifier=abc(code_verifier: SECRET"),
         QStringLiteral("x code_verifier=<redacted>code_verifier: <redacted>")},
        {"a secret glued by '{' to an authorization", QStringLiteral("authorization=abc{password=\"SECRET\"}"),
         QStringLiteral("authorization=<redacted>password=\"<redacted>\"}")},
        {"a quoted secret inside a cookie", QStringLiteral("Cookie: a=1; token=\"SECRETSECRET1234\""),
         QStringLiteral("Cookie: <redacted>token=\"<redacted>\"")},
        {"a code in a fragment after a token shape", QStringLiteral("rt_abc=https://id.example/cb#code=SECRET"),
         QStringLiteral("<redacted>://id.example/cb?<redacted>")},
        {"a token shape inside an e-mail address", QStringLiteral("signed in as john.rt_admin@example.com"),
         QStringLiteral("signed in as <email>")},
        {"a credential glued by '=' to a quoted secret", QStringLiteral("Bearer abc=password=\"SECRET\""),
         QStringLiteral("Bearer <redacted>password=\"<redacted>\"")},
        {"a scheme after an unknown first word", QStringLiteral("authorization = abc Bearer SECRET"),
         QStringLiteral("authorization = <redacted> Bearer <redacted>")},
        // After a scheme not known here, its credential goes whatever punctuation it holds.
        {"a key id and signature after an unknown scheme",
         QStringLiteral("Authorization: AWS AKIAIOSFODNN7EXAMPLE:frJIUN8DYpKDtOLCwo//yllqDzg= sent"),
         QStringLiteral("Authorization: <redacted> sent")},
        {"a credential ending in punctuation after an unknown scheme",
         QStringLiteral("authorization: Custom SECRETSECRET1234! status=401"),
         QStringLiteral("authorization: <redacted> status=401")},
        {"prose after an unknown first word", QStringLiteral("authorization: missing (see the docs)"),
         QStringLiteral("authorization: <redacted> (see the docs)")},
        {"a URL glued to a code", QStringLiteral("&code=abc+https://id.example/cb?state=SECRET"),
         QStringLiteral("&code=<redacted>https://id.example/cb?<redacted>")},
        {"a path with a query after an empty value", QStringLiteral("api_key= /api/x?a=1&b=SECRET"),
         QStringLiteral("api_key= /api/x?<redacted>")},
        {"a scheme after an encoded blank", QStringLiteral("h=x%20Bearer%20SECRET"),
         QStringLiteral("h=x%20Bearer%20<redacted>")},
        // A quoted value goes whole, to its closing quote at its own depth of escaping.
        {"a quoted password with blanks", QStringLiteral(R"({"password":"correct horse battery staple"})"),
         QStringLiteral(R"({"password":"<redacted>"})")},
        {"escaped quotes inside a quoted value", QStringLiteral(R"({"password":"a\"b c","user":"bob"})"),
         QStringLiteral(R"({"password":"<redacted>","user":"bob"})")},
        {"JSON inside a string", QStringLiteral(R"({\"password\":\"x y\"})"),
         QStringLiteral(R"({\"password\":\"<redacted>\"})")},
        {"doubly escaped quotes", QStringLiteral(R"(password=\\"x\\")"),
         QStringLiteral(R"(password=\\"<redacted>\\")")},
        {"a value starting with '<'", QStringLiteral("password=<abc"), QStringLiteral("password=<redacted>")},
        {"a quoted credential after a scheme", QStringLiteral(R"(authorization: Bearer "x")"),
         QStringLiteral(R"(authorization: Bearer "<redacted>")")},
        {"a quoted credential in a header", QStringLiteral(R"(Authorization: Bearer "SECRETSECRET")"),
         QStringLiteral(R"(Authorization: Bearer "<redacted>")")},
        // A Digest credential's hash and nonces go; its user and realm stay.
        {"a Digest header",
         QStringLiteral(R"(Authorization: Digest username="u", realm="r", nonce="abc", )"
                        R"(response="6629fae49393a05397450978507c4ef1")"),
         QStringLiteral(R"(Authorization: Digest username="u", realm="r", nonce="<redacted>", response="<redacted>")")},
        {"a Digest header with a client nonce",
         QStringLiteral(R"(Digest username="u", uri="/x", cnonce="0a4f113b", nc=00000001, response=6629fa)"),
         QStringLiteral(R"(Digest username="u", uri="/x", cnonce="<redacted>", nc=00000001, response=<redacted>)")},
        // An empty code before a fragment stays as the query rule left it.
        {"an empty code before a fragment", QStringLiteral("opened vantle://auth/callback&code=#state=SECRET"),
         QStringLiteral("opened vantle://auth/callback&code=?<redacted>")},
        // What must stay readable.
        {"a support code", QStringLiteral("sent code=7K3M9Q"), QStringLiteral("sent code=7K3M9Q")},
        {"a cookie in prose", QStringLiteral("no cookies were set"), QStringLiteral("no cookies were set")},
        {"an authorization error code", QStringLiteral("authorization_failed status=403"),
         QStringLiteral("authorization_failed status=403")},
    };
    for (const Case &c : cases) {
        const QString once = LogRedaction::redact(c.line);
        EXPECT_EQ(once.toStdString(), c.expected.toStdString()) << c.kind;
        EXPECT_EQ(LogRedaction::redact(once).toStdString(), once.toStdString()) << c.kind << ": redacted twice";
    }
}

// A credential is base64 (either alphabet) or token68: no rule may stop at one of its
// characters and leave the rest behind.
TEST(LogRedaction, ACredentialIsTakenOutWholeWhateverCharactersItHolds)
{
    const struct {
        const char *rule;
        QString before;
        QString keptBefore; // what stays of the text before the credential
    } rules[] = {
        {"bearer", QStringLiteral("sent Bearer "), QStringLiteral("sent Bearer ")},
        {"dpop", QStringLiteral("sent DPoP "), QStringLiteral("sent DPoP ")},
        {"basic", QStringLiteral("sent Basic "), QStringLiteral("sent Basic ")},
        {"authorization header", QStringLiteral("Authorization: Token "), QStringLiteral("Authorization: Token ")},
        {"named token", QStringLiteral("access_token="), QStringLiteral("access_token=")},
        {"named secret in JSON", QStringLiteral("{\"client_secret\":\""), QStringLiteral("{\"client_secret\":\"")},
        {"session token by its shape", QStringLiteral("stored oas_"), QStringLiteral("stored ")},
        {"refresh token by its shape", QStringLiteral("stored rt_"), QStringLiteral("stored ")},
        {"form code", QStringLiteral("x=1&code="), QStringLiteral("x=1&code=")},
    };
    for (const auto &rule : rules) {
        for (const QChar inside : QStringLiteral("-.~+/=_%")) {
            const QString secret = QStringLiteral("AbCdEfGhIjKl") + inside + QStringLiteral("MnOpQrStUvWx");
            const QString line = rule.before + secret + QStringLiteral(" end");
            const QString redacted = LogRedaction::redact(line);
            EXPECT_FALSE(redacted.contains(QStringLiteral("MnOp"))) << rule.rule << " with '" << inside.toLatin1()
                                                                     << "': " << redacted.toStdString();
            EXPECT_TRUE(redacted.startsWith(rule.keptBefore)) << rule.rule << ": " << redacted.toStdString();
            EXPECT_TRUE(redacted.endsWith(QStringLiteral(" end"))) << rule.rule << ": " << redacted.toStdString();
        }
    }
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
