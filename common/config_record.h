// The configuration record: the 8192-byte image of MORVO.CFG, its field
// table with a compile-time proof that it tiles the image, the codec, the
// option bits and code lists, and the one global copy held for the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kConfigSize = 8192;
inline constexpr std::uint8_t kConfigVersionMajor = 0;
inline constexpr std::uint8_t kConfigVersionMinor = 94;

inline constexpr std::size_t kAkaCount = 16;           // akaList entries; [0] is the main address
inline constexpr std::size_t kNetmailBoardCount = 16;  // netmailBoard words (0-10 edited)
inline constexpr std::size_t kNetmailBoardInfoCount = 11;  // Main, AKA 1 to AKA 10
inline constexpr std::size_t kGroupCount = 26;
inline constexpr std::size_t kPmUserCount = 8;
inline constexpr std::size_t kUplinkCount = 16;
inline constexpr std::size_t kPathFieldSize = 48;      // every text[48] path and file name field
// Sizes of the sub-records in the image.
inline constexpr std::size_t kAkaEntrySize = 10, kArchiverEntrySize = 48, kPmUserSize = 64,
                             kUplinkRecordSize = 64;

// An own address and the fakenet net number used for its points (0 none).
// In use when address.zone is not 0. 10 bytes in the image.
struct AkaEntry {
  NodeAddress address;
  std::uint16_t fakeNet = 0;
};

// An archiver command line "<program>.<ext> <switches>" (empty = not
// defined) and the memory the DOS program needed (kept, never used).
// 48 bytes in the image.
struct ArchiverEntry {
  char command[46] = {};
  std::uint16_t memRequired = 0;
};

// A further user name for personal mail. 64 bytes in the image.
struct PmUser {
  char name[36] = {};
  std::uint8_t reserved[28] = {};
};

// One AreaMgr uplink; not in use when node.zone is 0. 64 bytes in the image.
struct UplinkRecord {
  NodeAddress node;
  char programName[9] = {};   // name the requests are sent to
  char password[17] = {};     // put on the subject line
  char fileName[13] = {};     // areas file of the uplink, file name only
  std::uint8_t fileType = 0;  // 0 random, 1 "<AREANAME> <DESCRIPTION>"
  std::uint32_t groups = 0;   // bit n = group 'A'+n
  std::uint8_t originAka = 0; // own address index used as origin
  std::uint16_t options = 0;  // kUplink* bits
  std::uint8_t reserved[9] = {};
};

inline constexpr std::uint16_t kUplinkAddPlus = 0x0001;
inline constexpr std::uint16_t kUplinkUnconditional = 0x0010;

// The BBS information of netmail board k (0 Main, 1-10 AKA 1 to AKA 10),
// the same fields as an area record has. In the image each field is a
// parallel array of eleven elements; the board number itself is
// ConfigRecord::netmailBoard[k].
struct NetmailBoardInfo {
  std::uint16_t options = 0;        // area option bits ("Arrival date", "Keep SysOp")
  std::uint8_t exportByte = 0;      // read by AutoExport for one BBS file; no screen sets it
  std::uint16_t exportWord = 0;     // as exportByte
  std::uint32_t exportDword = 0;    // as exportByte
  std::uint8_t attr2RA = 0;
  std::uint8_t aliasesSBBS = 0;
  std::uint16_t groupRA = 0;
  std::uint16_t altGroupRA[3] = {};
  char qwkName[13] = {};
  std::uint16_t minAgeSBBS = 0;
  std::uint16_t daysRcvd = 0;
  std::uint8_t replyStatSBBS = 0;
  std::uint16_t attrSBBS = 0;
  std::uint8_t msgKindsRA = 0;
  std::uint8_t attrRA = 0;
  std::uint16_t readSecRA = 0;
  std::uint8_t flagsRdRA[4] = {};
  std::uint16_t writeSecRA = 0;
  std::uint8_t flagsWrRA[4] = {};
  std::uint16_t sysopSecRA = 0;
  std::uint8_t flagsSysRA[4] = {};
  std::uint16_t days = 0;
  std::uint16_t msgs = 0;
  char comment[51] = {};            // the netmail board comment
};

// The whole configuration. Text fields are NUL-terminated within their
// arrays; every byte of every array (also after the NUL) and every
// reserved byte is kept, so EncodeConfig(DecodeConfig(image)) == image.
struct ConfigRecord {
  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;
  std::uint8_t reserved002[42] = {};
  std::uint16_t mgrOptions = 0;
  AkaEntry akaList[kAkaCount];
  std::uint16_t netmailBoard[kNetmailBoardCount] = {};
  std::uint16_t genOptions = 0;
  std::uint16_t mbOptions = 0;
  std::uint16_t mailOptions = 0;
  std::uint16_t maxPktSize = 0;     // kilobytes, 0 = no maximum
  std::uint16_t dupRecords = 0;
  std::uint16_t mailer = 0;         // kMailer*
  std::uint16_t bbsProgram = 0;     // kBbs*
  std::uint16_t maxBundleSize = 0;  // kilobytes, 0 = no maximum
  std::uint16_t extraHandles = 0;
  std::uint16_t autoRenumber = 0;
  std::uint16_t bufSize = 0;
  std::uint16_t ftBufSize = 0;
  std::uint16_t maxNetMsgs = 0;
  std::uint16_t logInfo = 0;        // log mask (LogCategory bits of common/log.h)
  std::uint16_t logStyle = 0;       // kLogStyle*
  std::uint8_t reserved10C[68] = {};
  std::uint16_t colorSet = 0;
  char sysOpName[36] = {};
  std::uint16_t defaultArc = 0;
  std::uint8_t reserved178[24] = {};
  std::uint8_t tearType = 0;
  char tearLine[25] = {};
  char summaryLogName[kPathFieldSize] = {};
  std::uint16_t recBoard = 0;
  std::uint16_t badBoard = 0;
  std::uint16_t dupBoard = 0;
  char topic1[16] = {};
  char topic2[16] = {};
  char bbsPath[kPathFieldSize] = {};      // message base directory (required)
  char netPath[kPathFieldSize] = {};      // netmail directory (required)
  char sentPath[kPathFieldSize] = {};
  char rcvdPath[kPathFieldSize] = {};
  char inPath[kPathFieldSize] = {};       // inbound (required)
  char outPath[kPathFieldSize] = {};      // outbound (required)
  char localPktPath[kPathFieldSize] = {};
  char logName[kPathFieldSize] = {};      // empty = no log
  std::uint8_t reserved380[48] = {};
  char semaphorePath[kPathFieldSize] = {};
  char pmailPath[kPathFieldSize] = {};
  char areaMgrLogName[kPathFieldSize] = {};
  char autoRAPath[kPathFieldSize] = {};
  char autoFolderFdPath[kPathFieldSize] = {};
  char autoAreasBBSPath[kPathFieldSize] = {};
  char autoGoldEdAreasPath[kPathFieldSize] = {};
  ArchiverEntry unArc, unZip, unLzh, unPak, unZoo, unArj, unSqz, unGus;
  ArchiverEntry arc, zip, lzh, pak, zoo, arj, sqz, customArc;
  std::uint8_t reserved800[83] = {};
  NetmailBoardInfo netmailBoardInfo[kNetmailBoardInfoCount];
  char groupDescription[kGroupCount][27] = {};
  std::uint8_t reservedCBE[9] = {};
  PmUser pmUsers[kPmUserCount];
  std::uint8_t reserved1200[1552] = {};
  char sentEchoPath[kPathFieldSize] = {};
  ArchiverEntry preUnarc, postUnarc, preArc, postArc;
  ArchiverEntry unUc2, unRar;
  std::uint8_t reserved1960[288] = {};
  ArchiverEntry uc2, rar;
  std::uint8_t reserved1AE0[288] = {};
  UplinkRecord uplinks[kUplinkCount];
};

// The configuration of this run, read once at start-up (ReadConfig) and
// only read afterwards; only the setup program changes it.
extern ConfigRecord gConfig;

// Byte offsets of the image. Array fields span all their elements; the
// netmail board information arrays are listed one by one (element k of
// each at its offset + k * element size).
namespace cfg {
inline constexpr Field versionMajor{0x000, 1}, versionMinor{0x001, 1}, reserved002{0x002, 42},
    mgrOptions{0x02C, 2}, akaList{0x02E, kAkaCount * 10}, netmailBoard{0x0CE, kNetmailBoardCount * 2},
    genOptions{0x0EE, 2}, mbOptions{0x0F0, 2}, mailOptions{0x0F2, 2}, maxPktSize{0x0F4, 2},
    dupRecords{0x0F6, 2}, mailer{0x0F8, 2}, bbsProgram{0x0FA, 2}, maxBundleSize{0x0FC, 2},
    extraHandles{0x0FE, 2}, autoRenumber{0x100, 2}, bufSize{0x102, 2}, ftBufSize{0x104, 2},
    maxNetMsgs{0x106, 2}, logInfo{0x108, 2}, logStyle{0x10A, 2}, reserved10C{0x10C, 68},
    colorSet{0x150, 2}, sysOpName{0x152, 36}, defaultArc{0x176, 2}, reserved178{0x178, 24},
    tearType{0x190, 1}, tearLine{0x191, 25}, summaryLogName{0x1AA, 48}, recBoard{0x1DA, 2},
    badBoard{0x1DC, 2}, dupBoard{0x1DE, 2}, topic1{0x1E0, 16}, topic2{0x1F0, 16},
    bbsPath{0x200, 48}, netPath{0x230, 48}, sentPath{0x260, 48}, rcvdPath{0x290, 48},
    inPath{0x2C0, 48}, outPath{0x2F0, 48}, localPktPath{0x320, 48}, logName{0x350, 48},
    reserved380{0x380, 48}, semaphorePath{0x3B0, 48}, pmailPath{0x3E0, 48},
    areaMgrLogName{0x410, 48}, autoRAPath{0x440, 48}, autoFolderFdPath{0x470, 48},
    autoAreasBBSPath{0x4A0, 48}, autoGoldEdAreasPath{0x4D0, 48},
    archivers1{0x500, 16 * 48},  // unArc .. customArc
    reserved800{0x800, 83},
    nbOptions{0x853, 11 * 2}, nbExportByte{0x869, 11 * 1}, nbExportWord{0x874, 11 * 2},
    nbExportDword{0x88A, 11 * 4}, nbAttr2RA{0x8B6, 11}, nbAliasesSBBS{0x8C1, 11},
    nbGroupRA{0x8CC, 11 * 2}, nbAltGroupRA{0x8E2, 11 * 6}, nbQwkName{0x924, 11 * 13},
    nbMinAgeSBBS{0x9B3, 11 * 2}, nbDaysRcvd{0x9C9, 11 * 2}, nbReplyStatSBBS{0x9DF, 11},
    nbAttrSBBS{0x9EA, 11 * 2}, groupDescription{0xA00, kGroupCount * 27}, reservedCBE{0xCBE, 9},
    nbMsgKindsRA{0xCC7, 11}, nbAttrRA{0xCD2, 11}, nbReadSecRA{0xCDD, 11 * 2},
    nbFlagsRdRA{0xCF3, 11 * 4}, nbWriteSecRA{0xD1F, 11 * 2}, nbFlagsWrRA{0xD35, 11 * 4},
    nbSysopSecRA{0xD61, 11 * 2}, nbFlagsSysRA{0xD77, 11 * 4}, nbDays{0xDA3, 11 * 2},
    nbMsgs{0xDB9, 11 * 2}, nbComment{0xDCF, 11 * 51}, pmUsers{0x1000, kPmUserCount * 64},
    reserved1200{0x1200, 1552}, sentEchoPath{0x1810, 48}, preUnarc{0x1840, 48},
    postUnarc{0x1870, 48}, preArc{0x18A0, 48}, postArc{0x18D0, 48}, unUc2{0x1900, 48},
    unRar{0x1930, 48}, reserved1960{0x1960, 288}, uc2{0x1A80, 48}, rar{0x1AB0, 48},
    reserved1AE0{0x1AE0, 288}, uplinks{0x1C00, kUplinkCount * 64};

static_assert(Tiles({versionMajor, versionMinor, reserved002, mgrOptions, akaList, netmailBoard,
                     genOptions, mbOptions, mailOptions, maxPktSize, dupRecords, mailer,
                     bbsProgram, maxBundleSize, extraHandles, autoRenumber, bufSize, ftBufSize,
                     maxNetMsgs, logInfo, logStyle, reserved10C, colorSet, sysOpName, defaultArc,
                     reserved178, tearType, tearLine, summaryLogName, recBoard, badBoard, dupBoard,
                     topic1, topic2, bbsPath, netPath, sentPath, rcvdPath, inPath, outPath,
                     localPktPath, logName, reserved380, semaphorePath, pmailPath, areaMgrLogName,
                     autoRAPath, autoFolderFdPath, autoAreasBBSPath, autoGoldEdAreasPath,
                     archivers1, reserved800, nbOptions, nbExportByte, nbExportWord,
                     nbExportDword, nbAttr2RA, nbAliasesSBBS, nbGroupRA, nbAltGroupRA, nbQwkName,
                     nbMinAgeSBBS, nbDaysRcvd, nbReplyStatSBBS, nbAttrSBBS, groupDescription,
                     reservedCBE, nbMsgKindsRA, nbAttrRA, nbReadSecRA, nbFlagsRdRA, nbWriteSecRA,
                     nbFlagsWrRA, nbSysopSecRA, nbFlagsSysRA, nbDays, nbMsgs, nbComment, pmUsers,
                     reserved1200, sentEchoPath, preUnarc, postUnarc, preArc, postArc, unUc2,
                     unRar, reserved1960, uc2, rar, reserved1AE0, uplinks},
                    kConfigSize),
              "the configuration fields must tile the 8192-byte image");

// The uplink record layout.
namespace uplink {
inline constexpr Field node{0x00, 8}, programName{0x08, 9}, password{0x11, 17}, fileName{0x22, 13},
    fileType{0x2F, 1}, groups{0x30, 4}, originAka{0x34, 1}, options{0x35, 2}, reserved{0x37, 9};
static_assert(Tiles({node, programName, password, fileName, fileType, groups, originAka, options,
                     reserved},
                    kUplinkRecordSize));
}  // namespace uplink
}  // namespace cfg

// Decodes an image into `out`. Bytes beyond image.size() read as 0 (the
// setup program accepts a short file that way; the tosser refuses one
// before decoding).
void DecodeConfig(Bytes image, ConfigRecord& out);
// Encodes `in` into image[0, kConfigSize). Precondition: image.size() >= kConfigSize.
void EncodeConfig(const ConfigRecord& in, MutableBytes image);

// A new configuration as the setup program creates it: all zero, version
// 0.94, colour set 1, "Dupe detection" and "Check PKT dest", the general
// bits 0x001D, log mask 0x007F and the default archiver commands.
void InitNewConfig(ConfigRecord& out);

// The conversions applied to an older file when it is loaded (setup, and
// the second also by the maintenance tool on its copy): a recovery board
// above 200 becomes 0; BBS program 0 with the obsolete general bit 0x8000
// becomes 4 and the bit is cleared. `recoveryBoard` false skips the first.
void ConvertOlderConfig(ConfigRecord& cfg, bool recoveryBoard = true);

// The setup program's version rule (after the lock is taken): versions
// 0.92, 0.93 and 0.94 share this layout; 92 and 93 are made 94. Returns
// kConfigVersionRefused (any other version; the record is not changed),
// kConfigVersionCurrent (0.94), or kConfigVersionRaised (now 94: the
// configuration counts as changed, so that it is saved).
enum ConfigVersionRule : int {
  kConfigVersionRefused = 0,
  kConfigVersionCurrent = 1,
  kConfigVersionRaised = 2,
};
[[nodiscard]] int AcceptConfigVersion(ConfigRecord& cfg);

// True when own address `index` is in use (its zone is not 0).
[[nodiscard]] inline bool AkaInUse(const ConfigRecord& c, std::size_t index) {
  return index < kAkaCount && c.akaList[index].address.zone != 0;
}

// mgrOptions bits.
inline constexpr std::uint16_t kMgrKeepRequests = 0x0001, kMgrKeepReceipts = 0x0002,
                               kMgrAutoDisconnect = 0x0010, kMgrAllowPlusAll = 0x0200,
                               kMgrAllowActive = 0x0400, kMgrAllowPassword = 0x1000,
                               kMgrAllowPktPwd = 0x2000, kMgrAllowNotify = 0x4000,
                               kMgrAllowCompression = 0x8000;
// genOptions bits.
inline constexpr std::uint16_t kGenUseEms = 0x0001, kGenCtrlBreak = 0x0002,
                               kGenMonochrome = 0x0040, kGenAutoUseCommentFd = 0x0080,
                               kGenAutoIncludePt = 0x0100, kGenAutoUseCommentRa = 0x0200,
                               kGenAutoIncludeBdr = 0x0800, kGenObsoleteRa2 = 0x8000;
// mbOptions bits.
inline constexpr std::uint16_t kMbSortNew = 0x0001, kMbUseSubject = 0x0002,
                               kMbUpdateReplyChains = 0x0004, kMbReTear = 0x0008,
                               kMbRemoveRe = 0x0040, kMbRemoveLfSoftCr = 0x0080,
                               kMbScanAlways = 0x0100, kMbUpdateTextAfterScan = 0x0200,
                               kMbSharing = 0x0400,      // "Message base sharing"
                               kMbQuickToss = 0x1000,    // "Quick toss"
                               kMbImportNetmailToSysop = 0x8000;
// mailOptions bits.
inline constexpr std::uint16_t kMailRemoveNetmailKludges = 0x0001, kMailCheckPktDest = 0x0004,
                               kMailBusyFlags = 0x0010, kMailNewMailWarning = 0x0040,
                               kMailKillBadArcmail = 0x0080,
                               kMailDupeDetection = 0x0100,  // "Dupe detection"
                               kMailIgnoreMsgid = 0x0200, kMailArcmailCompat = 0x0400,
                               kMailExtendedBundleNames = 0x0800, kMailIncludeNetmail = 0x1000,
                               kMailSetPvtOnImport = 0x2000, kMailKeepExportedNetmail = 0x4000,
                               kMailKillEmptyNetmail = 0x8000;
// logInfo: the LogCategory bits of common/log.h; 0x8000 logs everything.
inline constexpr std::uint16_t kLogMaskDebugAll = 0x8000;

// mailer codes.
inline constexpr std::uint16_t kMailerFrontDoor = 0, kMailerInterMail = 1, kMailerDBridge = 2,
                               kMailerBinkley = 3, kMailerMainDoor = 4;
// bbsProgram codes.
inline constexpr std::uint16_t kBbsRaBefore200 = 0, kBbsSuperBbs = 1, kBbsQuickBbs = 2, kBbsTag = 3,
                               kBbsRa200 = 4, kBbsRaAfter202 = 5;
// logStyle codes.
inline constexpr std::uint16_t kLogStyleFrontDoor = 0, kLogStyleQuickBbs = 1,
                               kLogStyleDBridge = 2, kLogStyleBinkley = 3;
// tearType codes.
inline constexpr std::uint8_t kTearDefault = 0, kTearCustom = 1, kTearEmpty = 2,
                              kTearEmptyTid = 3, kTearAbsent = 4, kTearAbsentTid = 5;
// Compression methods (defaultArc, node records, bundles).
inline constexpr std::uint16_t kArcArc = 0, kArcZip = 1, kArcLzh = 2, kArcPak = 3, kArcZoo = 4,
                               kArcArj = 5, kArcSqz = 6, kArcCustom = 7, kArcUc2 = 8, kArcRar = 9;

}  // namespace morvo
