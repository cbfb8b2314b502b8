// The 830-byte area record of MORVO.AR (one per area, signature "AE") and
// MORVO.ARD (the defaults for new areas, signature "AD"), its field table
// and its codec. Every byte of the image is held, reserved ones included,
// so that encoding a decoded record gives back the same 830 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kAreaRecordSize = 830;
inline constexpr std::size_t kAreaExportSize = 64;  // entries of the connected-systems list

// Record signatures: the first character is the low byte.
inline constexpr std::uint16_t kAreaSignature = 'A' | ('E' << 8);          // MORVO.AR
inline constexpr std::uint16_t kAreaDefaultsSignature = 'A' | ('D' << 8);  // MORVO.ARD

// `options` bits.
enum AreaOption : std::uint16_t {
  kAreaActive = 0x0001,            // "Active"
  kAreaTinySeenBy = 0x0002,        // "Tiny SeenBy"
  kAreaSecurity = 0x0004,          // "Security": check the origin of incoming bundles
  kAreaPrivate = 0x0010,           // "Private": private messages allowed
  kAreaImportSeenBy = 0x0020,      // "Imp. SeenBy": SEEN-BYs go into the message base
  kAreaUseSeenBy = 0x0040,         // "Use SeenBy": SEEN-BYs prevent duplicates
  kAreaLocal = 0x0100,             // "Local": not an echomail area
  kAreaAutoDisconnected = 0x0200,  // disconnected automatically by the tosser; set with the
                                   // comment kAutoDisconnectedComment and an empty export
                                   // list; such an area is not disconnected again
  kAreaRunTimeMark = 0x0400,       // never set in the file: the tosser's run-time mark
  kAreaAreaFix = 0x0800,           // "AreaFix": nodes may connect and disconnect it
  kAreaArrivalDate = 0x4000,       // "Arrival date": delete by arrival date
  kAreaKeepSysop = 0x8000,         // "Keep SysOp": keep messages the SysOp has not read
};

// The comment written with kAreaAutoDisconnected.
inline constexpr const char kAutoDisconnectedComment[] = "AutoDisconnected";

// `attrRA` bits. "Users" is held in 0x08 and 0x20: 0x08 clear = real names
// only; 0x08 and 0x20 = handles only; 0x08 without 0x20 = pick an alias.
enum AreaAttrRA : std::uint8_t {
  kAttrRAEchoInfo = 0x01,
  kAttrRACombined = 0x02,
  kAttrRAAttaches = 0x04,
  kAttrRAUsersAlias = 0x08,
  kAttrRASoftCRs = 0x10,
  kAttrRAUsersHandles = 0x20,
  kAttrRADeletes = 0x40,
};
inline constexpr std::uint8_t kAttr2RAAllGroups = 0x01;  // `attr2RA`

// `attrSBBS` bits.
enum AreaAttrSBBS : std::uint16_t {
  kAttrSBBSDefaultComb = 0x0002,
  kAttrSBBSTaglines = 0x0008,
  kAttrSBBSTemplate = 0x0010,
  kAttrSBBS8To7Bit = 0x0020,
  kAttrSBBSMailCheck = 0x0040,
};

// Texts are NUL-terminated in their arrays; the bytes after the NUL are
// kept as read. In MORVO.ARD `board` is the board type: 0 pass-through,
// 1 Hudson.
struct AreaRecord {
  std::uint16_t signature = 0;
  std::uint16_t writeLevel = 0;          // 0-32767
  char areaName[51] = {};                // echo tag, at most 50 characters
  char comment[51] = {};
  std::uint16_t options = 0;             // AreaOption bits
  std::uint16_t boardNumRA = 0;          // BBS board number when no Hudson board
  std::uint8_t reserved06E = 0;
  char jamPath[61] = {};                 // JAM base path and name; empty = none
  std::uint16_t board = 0;               // Hudson board 1-200, 0 none
  char originLine[59] = {};
  std::uint16_t originAka = 0;           // own address index 0-15
  std::uint32_t group = 0;               // bit n = group 'A'+n; the highest counts, 0 = 'A'
  std::uint16_t alsoSeenBy = 0;          // bit n = own address n added to SEEN-BYs
  std::uint16_t msgs = 0;                // maximum messages, 0 none
  std::uint16_t days = 0;                // maximum age in days, 0 none
  std::uint16_t daysRcvd = 0;            // maximum age of received messages, 0 none
  // The connected systems ("export" in the file's documentation, a C++
  // keyword): the list ends at the first entry whose zone is 0.
  NodeAddress exportNodes[kAreaExportSize] = {};
  std::uint16_t readSecRA = 0;
  std::uint8_t reserved2F9[4] = {};
  std::uint8_t flagsRdRA[4] = {};
  std::uint16_t writeSecRA = 0;
  std::uint8_t reserved303[4] = {};
  std::uint8_t flagsWrRA[4] = {};
  std::uint16_t sysopSecRA = 0;
  std::uint8_t flagsSysRA[4] = {};
  std::uint8_t reserved311[4] = {};
  std::uint16_t templateSecQBBS = 0;
  std::uint8_t flagsTemplateQBBS[4] = {};
  std::uint8_t reserved31B = 0;
  std::uint16_t netReplyBoardRA = 0;
  std::uint8_t areaTypeRA = 0;           // 0 Echomail, 1 Internet, 2 Newsgroup
  std::uint8_t attrRA = 0;               // AreaAttrRA bits
  std::uint8_t attr2RA = 0;              // kAttr2RAAllGroups
  std::uint16_t groupRA = 0;
  std::uint16_t altGroupRA[3] = {};
  std::uint8_t msgKindsRA = 0;           // 0 private/public .. 4 no-reply
  char qwkName[13] = {};
  std::uint16_t minAgeSBBS = 0;
  std::uint16_t attrSBBS = 0;            // AreaAttrSBBS bits
  std::uint8_t replyStatSBBS = 0;
  std::uint8_t groupsQBBS = 0;
  std::uint8_t aliasesSBBS = 0;          // 0 No, 1 Ask, 2 Yes
};

// Offsets and sizes of the fields in the 830-byte image.
namespace area_rec {
inline constexpr Field signature{0x000, 2}, writeLevel{0x002, 2}, areaName{0x004, 51},
    comment{0x037, 51}, options{0x06A, 2}, boardNumRA{0x06C, 2}, reserved06E{0x06E, 1},
    jamPath{0x06F, 61}, board{0x0AC, 2}, originLine{0x0AE, 59}, originAka{0x0E9, 2},
    group{0x0EB, 4}, alsoSeenBy{0x0EF, 2}, msgs{0x0F1, 2}, days{0x0F3, 2}, daysRcvd{0x0F5, 2},
    exportNodes{0x0F7, kAreaExportSize * kNodeAddressSize}, readSecRA{0x2F7, 2},
    reserved2F9{0x2F9, 4}, flagsRdRA{0x2FD, 4}, writeSecRA{0x301, 2}, reserved303{0x303, 4},
    flagsWrRA{0x307, 4}, sysopSecRA{0x30B, 2}, flagsSysRA{0x30D, 4}, reserved311{0x311, 4},
    templateSecQBBS{0x315, 2}, flagsTemplateQBBS{0x317, 4}, reserved31B{0x31B, 1},
    netReplyBoardRA{0x31C, 2}, areaTypeRA{0x31E, 1}, attrRA{0x31F, 1}, attr2RA{0x320, 1},
    groupRA{0x321, 2}, altGroupRA{0x323, 6}, msgKindsRA{0x329, 1}, qwkName{0x32A, 13},
    minAgeSBBS{0x337, 2}, attrSBBS{0x339, 2}, replyStatSBBS{0x33B, 1}, groupsQBBS{0x33C, 1},
    aliasesSBBS{0x33D, 1};
static_assert(Tiles({signature, writeLevel, areaName, comment, options, boardNumRA, reserved06E,
                     jamPath, board, originLine, originAka, group, alsoSeenBy, msgs, days,
                     daysRcvd, exportNodes, readSecRA, reserved2F9, flagsRdRA, writeSecRA,
                     reserved303, flagsWrRA, sysopSecRA, flagsSysRA, reserved311,
                     templateSecQBBS, flagsTemplateQBBS, reserved31B, netReplyBoardRA,
                     areaTypeRA, attrRA, attr2RA, groupRA, altGroupRA, msgKindsRA, qwkName,
                     minAgeSBBS, attrSBBS, replyStatSBBS, groupsQBBS, aliasesSBBS},
                    kAreaRecordSize));
}  // namespace area_rec

// Decodes the first 830 bytes of `image` (which must hold at least 830;
// bytes after them, a later version's, are not looked at).
void DecodeAreaRecord(Bytes image, AreaRecord& out);

// Encodes `rec` into the first 830 bytes of `image` (at least 830 bytes).
// Bytes after them are left as they are, so a record read from a file with
// longer records keeps its unknown tail when it is written back.
void EncodeAreaRecord(const AreaRecord& rec, MutableBytes image);

// Number of entries in use in the connected-systems list: those before the
// first entry whose zone is 0 (at most kAreaExportSize).
[[nodiscard]] std::size_t AreaExportCount(const AreaRecord& rec);

// The area's group letter 'A'-'Z': the highest bit set in `group` (bits
// above 25 do not name a letter and are ignored); no bit counts as 'A'.
[[nodiscard]] char AreaGroupLetter(const AreaRecord& rec);

// Marks an area as disconnected automatically by the tosser: sets
// kAreaAutoDisconnected, the comment "AutoDisconnected" and empties the
// connected-systems list.
void MarkAreaAutoDisconnected(AreaRecord& rec);

// The defaults record the setup program starts from when MORVO.ARD cannot
// be used: every field 0 but `options` = kAreaSecurity (WriteRecord stamps
// the signature).
[[nodiscard]] AreaRecord FreshAreaDefaults();

}  // namespace morvo
