// Registration of pending bundles from ARCmail attach messages: every
// condition that keeps a message out, the points from FMPT and TOPT, the
// size limit with its end-of-cycle exception, and the full table.
#include "tosser/bundles/pending_bundles.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tosser/bundles/bundle_test_util.h"

namespace morvo {
namespace {

// Feeds attach messages to the pending bundle table and checks which of them are entered and what
// is kept for them. Message builds one that meets the conditions; a test then changes one thing
// and looks at the return value. The table is global, so it is cleared between groups of checks
// and again in TearDown. The subject lives in the fixture, and a second Message call overwrites
// the one before.
class PendingTest : public bundle_test::BundleFixture {
 protected:
  void TearDown() override {
    ClearPendingBundles();
    BundleFixture::TearDown();
  }
  // An attach message for bundle `name` in the outbound directory from
  // 2:280/1.3 to 1:100/7.
  AttachMessageView Message(const std::string& name) {
    subject_ = Outbound() + "/" + name;
    AttachMessageView m;
    m.fromName = "ARCmail";
    // 0x0191 contains 0x0010 (file attached) and 0x0100 (local); two cases below clear one of them
    // each, giving 0x0181 and 0x0091.
    m.attribute = 0x0191;
    m.origNet = 280;
    m.destNet = 100;
    m.subject = subject_;
    m.text = text_;
    return m;
  }
  std::string subject_;
  // The literals are split after \x01 because F is a hex digit: unsplit, the escape would swallow
  // the F of FMPT and of FLAGS.
  std::string text_ = "\x01INTL 1:100/7 2:280/1\r\x01" "FMPT 3\r\x01" "FLAGS TFS\r";
};

TEST_F(PendingTest, ConditionsOfRegistration) {
  ASSERT_TRUE(RegisterAttachMessage(Message("0000FFFF.MO1")));
  ASSERT_EQ(PendingBundleCount(), 1u);
  EXPECT_STREQ(PendingBundleAt(0).name, "0000FFFF.MO1");
  EXPECT_EQ(PendingBundleAt(0).origin, (NodeAddress{2, 280, 1, 3}));
  // The text has FMPT 3 but no TOPT, so the origin gets point 3 and the destination point 0. The
  // view itself sets nets but no zones; those come from INTL.
  EXPECT_EQ(PendingBundleAt(0).destination, (NodeAddress{1, 100, 7, 0}));
  EXPECT_TRUE(IsPendingBundleName("0000ffff.mo1"));

  struct Case {
    const char* what;
    void (*change)(AttachMessageView&, std::string&);
    bool entered;
  };
  const Case cases[] = {
      {"lower-case sender and day code", [](AttachMessageView& m, std::string& s) {
         m.fromName = "arcmail"; s.replace(s.size() - 3, 3, "tu2"); }, true},
      {"not ARCmail", [](AttachMessageView& m, std::string&) { m.fromName = "SysOp"; }, false},
      {"no file attached", [](AttachMessageView& m, std::string&) { m.attribute = 0x0181; }, false},
      {"not local", [](AttachMessageView& m, std::string&) { m.attribute = 0x0091; }, false},
      {"no INTL", [](AttachMessageView& m, std::string&) { m.text = "\x01" "FLAGS TFS\r"; }, false},
      {"INTL cut short", [](AttachMessageView& m, std::string&) { m.text = "\x01INTL 1:100/7 2:280\r"; }, false},
      {"origin net differs", [](AttachMessageView& m, std::string&) { m.origNet = 281; }, false},
      {"destination net differs", [](AttachMessageView& m, std::string&) { m.destNet = 101; }, false},
      {"no day code", [](AttachMessageView&, std::string& s) { s.replace(s.size() - 3, 3, "XY1"); }, false},
      {"letter without extended names", [](AttachMessageView&, std::string& s) { s.back() = 'A'; }, false},
      {"short name", [](AttachMessageView&, std::string& s) { s.replace(s.size() - 12, 12, "FFFF.MO1"); }, false},
      {"other directory", [](AttachMessageView&, std::string& s) { s.insert(s.size() - 12, "sub/"); }, false},
  };
  for (const Case& c : cases) {
    ClearPendingBundles();
    AttachMessageView m = Message("0000FFFF.MO1");
    // The change works on a local copy of the subject, which goes into the message only
    // afterwards, since a replace or insert can move the characters.
    std::string subject = subject_;
    c.change(m, subject);
    m.subject = subject;
    EXPECT_EQ(RegisterAttachMessage(m), c.entered) << c.what;
  }

  // Extended names allow letters; the size limit keeps full bundles out
  // unless they end the cycle.
  ClearPendingBundles();
  gConfig.mailOptions = kMailExtendedBundleNames;
  EXPECT_TRUE(RegisterAttachMessage(Message("0000FFFF.MOA")));
  // A limit of 1 refuses 1024 bytes and admits 1023: it counts in units of 1024 bytes, and a
  // bundle that just reaches it is full.
  gConfig.maxBundleSize = 1;
  dir_.WriteFile("outbound/0000FFFF.MOB", std::string(1024, 'x'));
  dir_.WriteFile("outbound/0000FFFF.MOZ", std::string(1024, 'x'));
  dir_.WriteFile("outbound/0000FFFF.MOC", std::string(1023, 'x'));
  EXPECT_FALSE(RegisterAttachMessage(Message("0000FFFF.MOB")));
  EXPECT_TRUE(RegisterAttachMessage(Message("0000FFFF.MOZ")));
  EXPECT_TRUE(RegisterAttachMessage(Message("0000FFFF.MOC")));

  // The table holds 512 entries.
  ClearPendingBundles();
  for (std::size_t i = 0; i < kMaxPendingBundles; ++i)
    ASSERT_TRUE(AddPendingBundle("0000FFFF.MO1", {}, {}));
  EXPECT_FALSE(RegisterAttachMessage(Message("0000FFFF.MO2")));
  EXPECT_FALSE(AddPendingBundle("0000FFFF.MO3", {}, {}));
  // Taking out entry 0 frees one place; the new bundle then stands at index 511, behind the
  // entries that stayed.
  RemovePendingBundle(0);
  EXPECT_TRUE(RegisterAttachMessage(Message("0000FFFF.MO2")));
  EXPECT_STREQ(PendingBundleAt(kMaxPendingBundles - 1).name, "0000FFFF.MO2");
}

}  // namespace
}  // namespace morvo
