#include <gtest/gtest.h>

#include "link/HostPolicy.h"
#include "link/SkinLink.h"
#include "support/Expect.h"

namespace {

const QString kAction = QStringLiteral("Unsupported Velmora action.");
const QString kInvalid = QStringLiteral("The skin link is invalid.");
const QString kNoImage = QStringLiteral("The skin link has no valid image.");
const QString kHosts =
    QStringLiteral("Velmora Helper only downloads HTTPS images from velmora.app.");
const QString kColor = QStringLiteral("The skin contains an invalid color value.");
const QString kImage = QStringLiteral("https://velmora.app/skins/aurora.png");

struct Refusal {
  const char* link;
  QString message;
};

class LinkRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(LinkRefusal, ReportsTheFirstFault) {
  SCOPED_TRACE(GetParam().link);
  EXPECT_FAILURE_TEXT(requestFromLink(QString::fromUtf8(GetParam().link)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Action, LinkRefusal,
    testing::Values(Refusal{"velmora://remove?image=https://velmora.app/a.png", kAction},
                    Refusal{"velmora:apply?image=https://velmora.app/a.png", kAction},
                    Refusal{"velmora:///apply?image=https://velmora.app/a.png", kAction},
                    Refusal{"velmora://apply.evil?image=x", kAction}));

INSTANTIATE_TEST_SUITE_P(
    Syntax, LinkRefusal,
    testing::Values(
        Refusal{"velmora://apply?image=https://velmora.app/a.png&name=My\x7FSkin", kInvalid},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&name=%zz", kInvalid},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&name=%E2%28", kInvalid},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&na%FFme=x", kInvalid},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&name=a\x1b[31m", kInvalid},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&image=https://evil.test/a.png",
                kInvalid},
        Refusal{"velmora://apply?name=a&name=b&image=https://velmora.app/a.png", kInvalid},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&na%6De=a&name=b", kInvalid}));

INSTANTIATE_TEST_SUITE_P(
    Image, LinkRefusal,
    testing::Values(Refusal{"velmora://apply", kNoImage}, Refusal{"velmora://apply?", kNoImage},
                    Refusal{"velmora://apply?name=Aurora", kNoImage},
                    Refusal{"velmora://apply?image", kNoImage},
                    Refusal{"velmora://apply?image=", kNoImage},
                    Refusal{"velmora://apply?Image=https://velmora.app/a.png", kNoImage},
                    Refusal{"velmora://apply?image=https://velmora.app/a%20b%zz.png", kInvalid},
                    Refusal{"velmora://apply?image=https://velmora.app/my%20skin.png", kNoImage},
                    Refusal{"velmora://apply?image=http://velmora.app/a.png", kHosts},
                    Refusal{"velmora://apply?image=velmora.app/a.png", kHosts},
                    Refusal{"velmora://apply?image=https://cdn.velmora.app/a.png", kHosts},
                    Refusal{"velmora://apply?image=https://velmora.app./a.png", kHosts},
                    Refusal{"velmora://apply?image=https://velmora.app.evil.test/a.png", kHosts},
                    Refusal{"velmora://apply?image=https:///a.png", kHosts},
                    Refusal{"velmora://apply?image=https://evil.test/a.png&accent=nope", kHosts}));

INSTANTIATE_TEST_SUITE_P(
    Colors, LinkRefusal,
    testing::Values(
        Refusal{"velmora://apply?image=https://velmora.app/a.png&accent=", kColor},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&accent=%23abc", kColor},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&highlight=%23aabbcc%0A", kColor},
        Refusal{"velmora://apply?image=https://velmora.app/a.png&secondary=%23aabbc+", kColor}));

TEST(SkinLink, AcceptsAFullLink) {
  const SkinRequest request = requestFromLink(QStringLiteral(
      "velmora://apply?image=https://velmora.app/skins/aurora.png&name=Aurora&accent=%23AABBCC"
      "&secondary=%23112233&highlight=%23445566"));
  EXPECT_EQ(request.name, QStringLiteral("Aurora"));
  EXPECT_EQ(request.image, QUrl(kImage));
  EXPECT_EQ(request.accent, QStringLiteral("#aabbcc"));
  EXPECT_EQ(request.secondary, QStringLiteral("#112233"));
  EXPECT_EQ(request.highlight, QStringLiteral("#445566"));
}

TEST(SkinLink, FillsDefaultsAndIgnoresWhatItDoesNotRead) {
  const SkinRequest request = requestFromLink(
      QStringLiteral("VELMORA://APPLY/some/path?image=https://velmora.app/a.png&utm=x&name#frag"));
  EXPECT_EQ(request.name, QStringLiteral("My Orvane Skin"));
  EXPECT_EQ(request.accent, QStringLiteral("#c5533a"));
  EXPECT_EQ(request.secondary, QStringLiteral("#e28a78"));
  EXPECT_EQ(request.highlight, QStringLiteral("#8a6cff"));
}

TEST(SkinLink, DecodesOnceAndKeepsPlus) {
  const SkinRequest request = requestFromLink(QStringLiteral(
      "velmora://"
      "apply?image=https%3A%2F%2Fvelmora.app%2Fa%2520b.png&name=Sun+set%20%C3%A9t%C3%A9"));
  EXPECT_EQ(request.image.toString(QUrl::FullyEncoded),
            QStringLiteral("https://velmora.app/a%20b.png"));
  EXPECT_EQ(request.name, QStringLiteral("Sun+set \u00E9t\u00E9"));
}

// A link as a desktop opener hands it over reads as the link that was clicked.
// The second column is what kde-open5 (KDE Frameworks 5.103) passed its
// handler for the first, as recorded; GNOME's and XFCE's openers pass the link
// unchanged. kde-open5 also leaves %23, %26, %3D, %25, %2B, %2F, %3F, ASCII
// controls and invalid UTF-8 escaped, so those never reach the reader decoded.
struct Opened {
  const char* clicked;
  const char* passed;
  const char* result;  // the name applied, or the refusal
};

class OpenerLink : public testing::TestWithParam<Opened> {};

QString outcome(const QString& link) {
  try {
    const SkinRequest r = requestFromLink(link);
    return QStringList{r.name, r.image.toString(QUrl::FullyEncoded), r.accent, r.secondary,
                       r.highlight}
        .join(u'|');
  } catch (const Failure& failure) {
    return failure.localizedDescription();
  }
}

TEST_P(OpenerLink, ReadsAsTheClickedLink) {
  SCOPED_TRACE(GetParam().passed);
  const QString clicked = outcome(QString::fromUtf8(GetParam().clicked));
  EXPECT_EQ(clicked.section(u'|', 0, 0).toStdString(), GetParam().result);
  EXPECT_EQ(outcome(QString::fromUtf8(GetParam().passed)).toStdString(), clicked.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    KdeOpen, OpenerLink,
    testing::Values(
        Opened{"velmora://apply?image=https%3A%2F%2Fvelmora.app%2Fskins%2Faurora.png"
               "&name=Aurora%20Dark&accent=%23AABBCC",
               "velmora://apply?image=https%3A%2F%2Fvelmora.app%2Fskins%2Faurora.png"
               "&name=Aurora Dark&accent=%23AABBCC",
               "Aurora Dark"},
        Opened{"velmora://apply?image=https://velmora.app/a.png&name=Rock%26Roll%20%3D%20%2B1"
               "&accent=%23AABBCC#frag%20x",
               "velmora://apply?image=https://velmora.app/a.png&name=Rock%26Roll %3D %2B1"
               "&accent=%23AABBCC#frag x",
               "Rock&Roll = +1"},
        Opened{"VELMORA://APPLY/path%20x?image=https://velmora.app/a.png"
               "&na%6De=%20lead%20%41%7E%2D%5F%2E%20%20trail%20&",
               "velmora://apply/path x?image=https://velmora.app/a.png&name= lead A~-_.  trail &",
               "lead A~-_.  trail"},
        Opened{"velmora://apply?image=https://velmora.app/a.png"
               "&name=%F0%9F%8C%85%20%C3%A9t%C3%A9%e2%82%ac%2b",
               "velmora://apply?image=https://velmora.app/a.png"
               "&name=\U0001F305 \u00E9t\u00E9\u20AC%2B",
               "\U0001F305 \u00E9t\u00E9\u20AC+"},
        Opened{
            "velmora://apply?image=https://velmora.app/a.png&name=%C2%85%C2%A0%E2%80%8Bx%EF%BB%BF",
            "velmora://apply?image=https://velmora.app/a.png&name=\u0085\u00A0\u200Bx\uFEFF", "x"},
        Opened{"velmora://apply?image=https%3A%2F%2Fvelmora.app%2Fa%2520b.png&name=50%25%20off",
               "velmora://apply?image=https%3A%2F%2Fvelmora.app%2Fa%2520b.png&name=50%25 off",
               "50% off"},
        Opened{"velmora://apply?image=https://velmora.app/my%20skin.png&name=x",
               "velmora://apply?image=https://velmora.app/my skin.png&name=x",
               "The skin link has no valid image."}));

TEST(SkinLink, EmptyNameGivesTheDefault) {
  EXPECT_EQ(
      requestFromLink(QStringLiteral("velmora://apply?image=https://velmora.app/a.png&name=")).name,
      QStringLiteral("My Orvane Skin"));
}

TEST(SkinLink, AllowedHostsInAnyCaseWithPortUserAndQuery) {
  for (const char* image : {"HTTPS://VELMORA.APP/a.png", "https://www.velmora.app/a.png",
                            "https://user:pw@velmora.app:8443/a.png?v=2#x"}) {
    const QString link =
        QStringLiteral("velmora://apply?image=") + QString::fromUtf8(image).replace(u'#', "%23");
    EXPECT_NO_THROW(requestFromLink(link)) << image;
  }
}

// Addresses that two URL parsers could read differently. Each must either be
// refused or name an allowed host in the very URL object the download uses.
TEST(SkinLink, ParserConfusionNeverReachesAnotherHost) {
  for (const char* image :
       {"https://velmora.app\\@evil.test/a.png", "https://evil.test%23@velmora.app/a.png",
        "https://velmora.app%252F@evil.test/a.png", "https://velmora.app%2F@evil.test/a.png",
        "https://evil.test\\.velmora.app/a.png", "https://velmora.app%2500.evil.test/a.png",
        "https://velmora.app%00.evil.test/a.png", "https://%76elmora.app/a.png",
        "https://VeLmOrA.ApP/a.png", "https://velmora.app:443@evil.test/a.png",
        "https://[::1]/a.png", "https://127.0.0.1/a.png", "https://velmora.app%09/a.png",
        "https://xn--velmora-.app/a.png"}) {
    const QString link = QStringLiteral("velmora://apply?image=") + QString::fromUtf8(image);
    try {
      const SkinRequest request = requestFromLink(link);
      EXPECT_TRUE(allowedImageHosts().contains(request.image.host(QUrl::FullyEncoded)))
          << image << " was accepted for host " << request.image.host().toStdString();
      EXPECT_EQ(request.image.scheme(), QStringLiteral("https"));
    } catch (const Failure&) {
      // refused: fine
    }
  }
}

TEST(HostPolicy, ExactlyTheSiteAndItsWwwName) {
  EXPECT_EQ(allowedImageHosts(),
            (QSet<QString>{QStringLiteral("velmora.app"), QStringLiteral("www.velmora.app")}));
  EXPECT_NO_THROW(validateRemoteImageURL(QUrl(QStringLiteral("https://www.velmora.app/x"))));
  EXPECT_FAILURE_TEXT(validateRemoteImageURL(QUrl(QStringLiteral("ftp://velmora.app/x"))), kHosts);
  EXPECT_FAILURE_TEXT(validateRemoteImageURL(QUrl()), kHosts);
}

TEST(UriScheme, RecognisesOnlyAWellFormedSchemeBeforeTheColon) {
  EXPECT_EQ(uriScheme(QStringLiteral("velmora://apply")), QStringLiteral("velmora"));
  EXPECT_EQ(uriScheme(QStringLiteral("VeLmOrA:x")), QStringLiteral("VeLmOrA"));
  EXPECT_EQ(uriScheme(QStringLiteral("a+b-c.d:")), QStringLiteral("a+b-c.d"));
  EXPECT_EQ(uriScheme(QStringLiteral("Aurora.velmora")), QString());
  EXPECT_EQ(uriScheme(QStringLiteral("1abc:x")), QString());
  EXPECT_EQ(uriScheme(QStringLiteral("./a:b")), QString());
  EXPECT_EQ(uriScheme(QStringLiteral(":x")), QString());
}

}  // namespace
