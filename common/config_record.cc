// Codec of the configuration image and the rules for new and older files.
#include "common/config_record.h"

#include <array>
#include <cstring>

namespace morvo {

// Translates between the 8192-byte configuration image and ConfigRecord one field at a time, so
// the in-memory struct may have padding and a member order of its own. DecodeConfig and
// EncodeConfig are mirror images that take their offsets from the cfg table; a field handled in
// one must be handled in the other at the same offset and width, or a load and save loses it.
// InitNewConfig fills a record without an image, while AcceptConfigVersion and ConvertOlderConfig
// adjust one already decoded. These functions work on the record passed to them and do not touch
// gConfig themselves.
ConfigRecord gConfig;

namespace {

using ConfigImage = std::array<std::uint8_t, kConfigSize>;

// Copies the full field width instead of stopping at the NUL, which keeps the bytes behind the
// text for the next save. There is no bounds check here: off + size must lie inside the image, and
// out must hold size bytes.
void GetText(Bytes b, std::size_t off, char* out, std::size_t size) {
  std::memcpy(out, b.data() + off, size);
}
// Counterpart of GetText: writes the whole array, so what stands behind the NUL in the record
// reaches the image as well.
void PutText(MutableBytes b, std::size_t off, const char* in, std::size_t size) {
  std::memcpy(b.data() + off, in, size);
}
void GetRaw(Bytes b, std::size_t off, std::uint8_t* out, std::size_t size) {
  std::memcpy(out, b.data() + off, size);
}
// Used for reserved blocks and flag bytes, which have no byte order to convert and go out exactly
// as they were read.
void PutRaw(MutableBytes b, std::size_t off, const std::uint8_t* in, std::size_t size) {
  std::memcpy(b.data() + off, in, size);
}

// An address takes 8 bytes, four words in the order zone, net, node, point. For own address 1 the
// entry starts at 0x02E + 10 = 0x038, so zone is at 0x038, net at 0x03A, node at 0x03C and point
// at 0x03E; its fakeNet follows at 0x040.
NodeAddress GetAddress(Bytes b, std::size_t off) {
  NodeAddress a;
  a.zone = GetWord(b, off);
  a.net = GetWord(b, off + 2);
  a.node = GetWord(b, off + 4);
  a.point = GetWord(b, off + 6);
  return a;
}
void PutAddress(MutableBytes b, std::size_t off, const NodeAddress& a) {
  PutWord(b, off, a.zone);
  PutWord(b, off + 2, a.net);
  PutWord(b, off + 4, a.node);
  PutWord(b, off + 6, a.point);
}

// The 46 command bytes are followed directly by the memory word, hence the fixed 46; it must stay
// equal to the size of ArchiverEntry::command, and both parts together make kArchiverEntrySize.
void GetArchiver(Bytes b, std::size_t off, ArchiverEntry& e) {
  GetText(b, off, e.command, sizeof e.command);
  e.memRequired = GetWord(b, off + 46);
}
void PutArchiver(MutableBytes b, std::size_t off, const ArchiverEntry& e) {
  PutText(b, off, e.command, sizeof e.command);
  PutWord(b, off + 46, e.memRequired);
}

// The sixteen archiver entries from 0x500, in image order.
template <typename Record, typename Entry>
std::array<Entry*, 16> FirstArchivers(Record& c) {
  // The position in this list decides the place in the image: entry i lies at 0x500 + i * 48, so
  // arc, index 8, is at 0x680 and customArc, index 15, at 0x7D0, ending where reserved800 begins.
  // Swapping two names would silently exchange their commands in existing files. The pointers
  // refer into c and are valid only as long as it is. Being a template, it serves the decoder with
  // a writable record and the encoder with a const one.
  return {&c.unArc, &c.unZip, &c.unLzh, &c.unPak, &c.unZoo, &c.unArj, &c.unSqz, &c.unGus,
          &c.arc,   &c.zip,   &c.lzh,   &c.pak,   &c.zoo,   &c.arj,   &c.sqz,   &c.customArc};
}

}  // namespace

// Overwrites every field of c, so nothing of its earlier contents survives. It checks neither
// length nor version; the version is judged afterwards by AcceptConfigVersion.
void DecodeConfig(Bytes image, ConfigRecord& c) {
  // The zeroed full-size copy lets all reads below use fixed offsets without length checks. With
  // an image of 5000 bytes the last 3192 stay 0: sentEchoPath comes out empty and all uplinks have
  // zone 0, which means not in use.
  ConfigImage full{};
  // Takes the smaller of the two sizes; bytes past kConfigSize are ignored, as they would not fit
  // in the copy.
  std::memcpy(full.data(), image.data(), image.size() < kConfigSize ? image.size() : kConfigSize);
  const Bytes b(full);

  c.versionMajor = GetByte(b, cfg::versionMajor.off);
  c.versionMinor = GetByte(b, cfg::versionMinor.off);
  GetRaw(b, cfg::reserved002.off, c.reserved002, sizeof c.reserved002);
  c.mgrOptions = GetWord(b, cfg::mgrOptions.off);
  // The stride is the image size of 10, not sizeof(AkaEntry), which is free to differ.
  for (std::size_t i = 0; i < kAkaCount; ++i) {
    const std::size_t off = cfg::akaList.off + i * kAkaEntrySize;
    c.akaList[i].address = GetAddress(b, off);
    c.akaList[i].fakeNet = GetWord(b, off + 8);
  }
  for (std::size_t i = 0; i < kNetmailBoardCount; ++i)
    c.netmailBoard[i] = GetWord(b, cfg::netmailBoard.off + 2 * i);
  c.genOptions = GetWord(b, cfg::genOptions.off);
  c.mbOptions = GetWord(b, cfg::mbOptions.off);
  c.mailOptions = GetWord(b, cfg::mailOptions.off);
  c.maxPktSize = GetWord(b, cfg::maxPktSize.off);
  c.dupRecords = GetWord(b, cfg::dupRecords.off);
  c.mailer = GetWord(b, cfg::mailer.off);
  c.bbsProgram = GetWord(b, cfg::bbsProgram.off);
  c.maxBundleSize = GetWord(b, cfg::maxBundleSize.off);
  c.extraHandles = GetWord(b, cfg::extraHandles.off);
  c.autoRenumber = GetWord(b, cfg::autoRenumber.off);
  c.bufSize = GetWord(b, cfg::bufSize.off);
  c.ftBufSize = GetWord(b, cfg::ftBufSize.off);
  c.maxNetMsgs = GetWord(b, cfg::maxNetMsgs.off);
  c.logInfo = GetWord(b, cfg::logInfo.off);
  c.logStyle = GetWord(b, cfg::logStyle.off);
  GetRaw(b, cfg::reserved10C.off, c.reserved10C, sizeof c.reserved10C);
  c.colorSet = GetWord(b, cfg::colorSet.off);
  GetText(b, cfg::sysOpName.off, c.sysOpName, sizeof c.sysOpName);
  c.defaultArc = GetWord(b, cfg::defaultArc.off);
  GetRaw(b, cfg::reserved178.off, c.reserved178, sizeof c.reserved178);
  c.tearType = GetByte(b, cfg::tearType.off);
  GetText(b, cfg::tearLine.off, c.tearLine, sizeof c.tearLine);
  GetText(b, cfg::summaryLogName.off, c.summaryLogName, sizeof c.summaryLogName);
  c.recBoard = GetWord(b, cfg::recBoard.off);
  c.badBoard = GetWord(b, cfg::badBoard.off);
  c.dupBoard = GetWord(b, cfg::dupBoard.off);
  GetText(b, cfg::topic1.off, c.topic1, sizeof c.topic1);
  GetText(b, cfg::topic2.off, c.topic2, sizeof c.topic2);
  GetText(b, cfg::bbsPath.off, c.bbsPath, kPathFieldSize);
  GetText(b, cfg::netPath.off, c.netPath, kPathFieldSize);
  GetText(b, cfg::sentPath.off, c.sentPath, kPathFieldSize);
  GetText(b, cfg::rcvdPath.off, c.rcvdPath, kPathFieldSize);
  GetText(b, cfg::inPath.off, c.inPath, kPathFieldSize);
  GetText(b, cfg::outPath.off, c.outPath, kPathFieldSize);
  GetText(b, cfg::localPktPath.off, c.localPktPath, kPathFieldSize);
  GetText(b, cfg::logName.off, c.logName, kPathFieldSize);
  GetRaw(b, cfg::reserved380.off, c.reserved380, sizeof c.reserved380);
  GetText(b, cfg::semaphorePath.off, c.semaphorePath, kPathFieldSize);
  GetText(b, cfg::pmailPath.off, c.pmailPath, kPathFieldSize);
  GetText(b, cfg::areaMgrLogName.off, c.areaMgrLogName, kPathFieldSize);
  GetText(b, cfg::autoRAPath.off, c.autoRAPath, kPathFieldSize);
  GetText(b, cfg::autoFolderFdPath.off, c.autoFolderFdPath, kPathFieldSize);
  GetText(b, cfg::autoAreasBBSPath.off, c.autoAreasBBSPath, kPathFieldSize);
  GetText(b, cfg::autoGoldEdAreasPath.off, c.autoGoldEdAreasPath, kPathFieldSize);
  {
    // Both template arguments are spelled out because Entry appears only in the return type and
    // cannot be deduced from the call.
    auto arcs = FirstArchivers<ConfigRecord, ArchiverEntry>(c);
    for (std::size_t i = 0; i < arcs.size(); ++i)
      GetArchiver(b, cfg::archivers1.off + i * kArchiverEntrySize, *arcs[i]);
  }
  GetRaw(b, cfg::reserved800.off, c.reserved800, sizeof c.reserved800);
  // Turns the parallel arrays into one struct per board: each array is indexed by k times its own
  // element size. For board 2, options is at 0x853 + 4 = 0x857, exportByte at 0x869 + 2 = 0x86B
  // and exportDword at 0x88A + 8 = 0x892. A multiplier that disagrees with the element width would
  // mix the data of neighbouring boards.
  for (std::size_t k = 0; k < kNetmailBoardInfoCount; ++k) {
    NetmailBoardInfo& n = c.netmailBoardInfo[k];
    n.options = GetWord(b, cfg::nbOptions.off + 2 * k);
    n.exportByte = GetByte(b, cfg::nbExportByte.off + k);
    n.exportWord = GetWord(b, cfg::nbExportWord.off + 2 * k);
    n.exportDword = GetDword(b, cfg::nbExportDword.off + 4 * k);
    n.attr2RA = GetByte(b, cfg::nbAttr2RA.off + k);
    n.aliasesSBBS = GetByte(b, cfg::nbAliasesSBBS.off + k);
    n.groupRA = GetWord(b, cfg::nbGroupRA.off + 2 * k);
    // Three words per board, kept together, give the stride of 6: board 2, element 1 is at 0x8E2 +
    // 12 + 2 = 0x8F0.
    for (std::size_t j = 0; j < 3; ++j)
      n.altGroupRA[j] = GetWord(b, cfg::nbAltGroupRA.off + 6 * k + 2 * j);
    GetText(b, cfg::nbQwkName.off + 13 * k, n.qwkName, sizeof n.qwkName);
    n.minAgeSBBS = GetWord(b, cfg::nbMinAgeSBBS.off + 2 * k);
    n.daysRcvd = GetWord(b, cfg::nbDaysRcvd.off + 2 * k);
    n.replyStatSBBS = GetByte(b, cfg::nbReplyStatSBBS.off + k);
    n.attrSBBS = GetWord(b, cfg::nbAttrSBBS.off + 2 * k);
    // From here on the arrays come from a second region starting at 0xCC7; the group descriptions
    // and reservedCBE lie between it and the first one.
    n.msgKindsRA = GetByte(b, cfg::nbMsgKindsRA.off + k);
    n.attrRA = GetByte(b, cfg::nbAttrRA.off + k);
    n.readSecRA = GetWord(b, cfg::nbReadSecRA.off + 2 * k);
    GetRaw(b, cfg::nbFlagsRdRA.off + 4 * k, n.flagsRdRA, 4);
    n.writeSecRA = GetWord(b, cfg::nbWriteSecRA.off + 2 * k);
    GetRaw(b, cfg::nbFlagsWrRA.off + 4 * k, n.flagsWrRA, 4);
    n.sysopSecRA = GetWord(b, cfg::nbSysopSecRA.off + 2 * k);
    GetRaw(b, cfg::nbFlagsSysRA.off + 4 * k, n.flagsSysRA, 4);
    n.days = GetWord(b, cfg::nbDays.off + 2 * k);
    n.msgs = GetWord(b, cfg::nbMsgs.off + 2 * k);
    // Slots are 51 bytes, the size of comment. The last board starts at 0xDCF + 510 = 0xFCD and
    // ends at 0x1000, exactly where pmUsers begins.
    GetText(b, cfg::nbComment.off + 51 * k, n.comment, sizeof n.comment);
  }
  // Group 25, the last, starts at 0xA00 + 675 = 0xCA3 and fills the space up to reservedCBE at
  // 0xCBE.
  for (std::size_t g = 0; g < kGroupCount; ++g)
    GetText(b, cfg::groupDescription.off + 27 * g, c.groupDescription[g], 27);
  GetRaw(b, cfg::reservedCBE.off, c.reservedCBE, sizeof c.reservedCBE);
  for (std::size_t u = 0; u < kPmUserCount; ++u) {
    // Each slot is 36 name bytes plus 28 reserved bytes, which is why the reserved part is read at
    // off + 36.
    const std::size_t off = cfg::pmUsers.off + u * kPmUserSize;
    GetText(b, off, c.pmUsers[u].name, sizeof c.pmUsers[u].name);
    GetRaw(b, off + 36, c.pmUsers[u].reserved, sizeof c.pmUsers[u].reserved);
  }
  GetRaw(b, cfg::reserved1200.off, c.reserved1200, sizeof c.reserved1200);
  GetText(b, cfg::sentEchoPath.off, c.sentEchoPath, kPathFieldSize);
  // These later archivers are read one by one through their own table entries, since reserved
  // blocks split them up and they do not continue the run at 0x500.
  GetArchiver(b, cfg::preUnarc.off, c.preUnarc);
  GetArchiver(b, cfg::postUnarc.off, c.postUnarc);
  GetArchiver(b, cfg::preArc.off, c.preArc);
  GetArchiver(b, cfg::postArc.off, c.postArc);
  GetArchiver(b, cfg::unUc2.off, c.unUc2);
  GetArchiver(b, cfg::unRar.off, c.unRar);
  GetRaw(b, cfg::reserved1960.off, c.reserved1960, sizeof c.reserved1960);
  GetArchiver(b, cfg::uc2.off, c.uc2);
  GetArchiver(b, cfg::rar.off, c.rar);
  GetRaw(b, cfg::reserved1AE0.off, c.reserved1AE0, sizeof c.reserved1AE0);
  // Offsets add up from the slot and the field within it: uplink 3 starts at 0x1C00 + 3 * 64 =
  // 0x1CC0, so its groups are at 0x1CF0. Options sits at the odd offset 0x35 right behind a single
  // byte, so the slot cannot be copied as a whole into a struct with normal alignment.
  for (std::size_t u = 0; u < kUplinkCount; ++u) {
    const std::size_t off = cfg::uplinks.off + u * kUplinkRecordSize;
    UplinkRecord& r = c.uplinks[u];
    r.node = GetAddress(b, off + cfg::uplink::node.off);
    GetText(b, off + cfg::uplink::programName.off, r.programName, sizeof r.programName);
    GetText(b, off + cfg::uplink::password.off, r.password, sizeof r.password);
    GetText(b, off + cfg::uplink::fileName.off, r.fileName, sizeof r.fileName);
    r.fileType = GetByte(b, off + cfg::uplink::fileType.off);
    r.groups = GetDword(b, off + cfg::uplink::groups.off);
    r.originAka = GetByte(b, off + cfg::uplink::originAka.off);
    r.options = GetWord(b, off + cfg::uplink::options.off);
    GetRaw(b, off + cfg::uplink::reserved.off, r.reserved, sizeof r.reserved);
  }
}

// Since the fields tile the image and each one is written, the target need not be cleared first;
// bytes beyond kConfigSize are left alone. A record decoded from a short file therefore comes out
// at full length. Fields are stored as they stand, without validation.
void EncodeConfig(const ConfigRecord& c, MutableBytes b) {
  // The version is taken from the record and not from the constants, so an older number is only
  // replaced if AcceptConfigVersion has raised it before.
  PutByte(b, cfg::versionMajor.off, c.versionMajor);
  PutByte(b, cfg::versionMinor.off, c.versionMinor);
  PutRaw(b, cfg::reserved002.off, c.reserved002, sizeof c.reserved002);
  PutWord(b, cfg::mgrOptions.off, c.mgrOptions);
  for (std::size_t i = 0; i < kAkaCount; ++i) {
    const std::size_t off = cfg::akaList.off + i * kAkaEntrySize;
    PutAddress(b, off, c.akaList[i].address);
    PutWord(b, off + 8, c.akaList[i].fakeNet);
  }
  for (std::size_t i = 0; i < kNetmailBoardCount; ++i)
    PutWord(b, cfg::netmailBoard.off + 2 * i, c.netmailBoard[i]);
  PutWord(b, cfg::genOptions.off, c.genOptions);
  PutWord(b, cfg::mbOptions.off, c.mbOptions);
  PutWord(b, cfg::mailOptions.off, c.mailOptions);
  PutWord(b, cfg::maxPktSize.off, c.maxPktSize);
  PutWord(b, cfg::dupRecords.off, c.dupRecords);
  PutWord(b, cfg::mailer.off, c.mailer);
  PutWord(b, cfg::bbsProgram.off, c.bbsProgram);
  PutWord(b, cfg::maxBundleSize.off, c.maxBundleSize);
  PutWord(b, cfg::extraHandles.off, c.extraHandles);
  PutWord(b, cfg::autoRenumber.off, c.autoRenumber);
  PutWord(b, cfg::bufSize.off, c.bufSize);
  PutWord(b, cfg::ftBufSize.off, c.ftBufSize);
  PutWord(b, cfg::maxNetMsgs.off, c.maxNetMsgs);
  PutWord(b, cfg::logInfo.off, c.logInfo);
  PutWord(b, cfg::logStyle.off, c.logStyle);
  // Reserved blocks must be written too, otherwise these bytes would keep whatever the target
  // buffer held before.
  PutRaw(b, cfg::reserved10C.off, c.reserved10C, sizeof c.reserved10C);
  PutWord(b, cfg::colorSet.off, c.colorSet);
  PutText(b, cfg::sysOpName.off, c.sysOpName, sizeof c.sysOpName);
  PutWord(b, cfg::defaultArc.off, c.defaultArc);
  PutRaw(b, cfg::reserved178.off, c.reserved178, sizeof c.reserved178);
  PutByte(b, cfg::tearType.off, c.tearType);
  PutText(b, cfg::tearLine.off, c.tearLine, sizeof c.tearLine);
  PutText(b, cfg::summaryLogName.off, c.summaryLogName, sizeof c.summaryLogName);
  PutWord(b, cfg::recBoard.off, c.recBoard);
  PutWord(b, cfg::badBoard.off, c.badBoard);
  PutWord(b, cfg::dupBoard.off, c.dupBoard);
  PutText(b, cfg::topic1.off, c.topic1, sizeof c.topic1);
  PutText(b, cfg::topic2.off, c.topic2, sizeof c.topic2);
  PutText(b, cfg::bbsPath.off, c.bbsPath, kPathFieldSize);
  PutText(b, cfg::netPath.off, c.netPath, kPathFieldSize);
  PutText(b, cfg::sentPath.off, c.sentPath, kPathFieldSize);
  PutText(b, cfg::rcvdPath.off, c.rcvdPath, kPathFieldSize);
  PutText(b, cfg::inPath.off, c.inPath, kPathFieldSize);
  PutText(b, cfg::outPath.off, c.outPath, kPathFieldSize);
  PutText(b, cfg::localPktPath.off, c.localPktPath, kPathFieldSize);
  PutText(b, cfg::logName.off, c.logName, kPathFieldSize);
  PutRaw(b, cfg::reserved380.off, c.reserved380, sizeof c.reserved380);
  PutText(b, cfg::semaphorePath.off, c.semaphorePath, kPathFieldSize);
  PutText(b, cfg::pmailPath.off, c.pmailPath, kPathFieldSize);
  PutText(b, cfg::areaMgrLogName.off, c.areaMgrLogName, kPathFieldSize);
  PutText(b, cfg::autoRAPath.off, c.autoRAPath, kPathFieldSize);
  PutText(b, cfg::autoFolderFdPath.off, c.autoFolderFdPath, kPathFieldSize);
  PutText(b, cfg::autoAreasBBSPath.off, c.autoAreasBBSPath, kPathFieldSize);
  PutText(b, cfg::autoGoldEdAreasPath.off, c.autoGoldEdAreasPath, kPathFieldSize);
  {
    // The same ordered list as in DecodeConfig, here with const pointers, keeps both directions in
    // step.
    auto arcs = FirstArchivers<const ConfigRecord, const ArchiverEntry>(c);
    for (std::size_t i = 0; i < arcs.size(); ++i)
      PutArchiver(b, cfg::archivers1.off + i * kArchiverEntrySize, *arcs[i]);
  }
  PutRaw(b, cfg::reserved800.off, c.reserved800, sizeof c.reserved800);
  // Spreads each board struct back over the parallel arrays, with the same strides as the decoder.
  for (std::size_t k = 0; k < kNetmailBoardInfoCount; ++k) {
    const NetmailBoardInfo& n = c.netmailBoardInfo[k];
    PutWord(b, cfg::nbOptions.off + 2 * k, n.options);
    PutByte(b, cfg::nbExportByte.off + k, n.exportByte);
    PutWord(b, cfg::nbExportWord.off + 2 * k, n.exportWord);
    PutDword(b, cfg::nbExportDword.off + 4 * k, n.exportDword);
    PutByte(b, cfg::nbAttr2RA.off + k, n.attr2RA);
    PutByte(b, cfg::nbAliasesSBBS.off + k, n.aliasesSBBS);
    PutWord(b, cfg::nbGroupRA.off + 2 * k, n.groupRA);
    for (std::size_t j = 0; j < 3; ++j)
      PutWord(b, cfg::nbAltGroupRA.off + 6 * k + 2 * j, n.altGroupRA[j]);
    PutText(b, cfg::nbQwkName.off + 13 * k, n.qwkName, sizeof n.qwkName);
    PutWord(b, cfg::nbMinAgeSBBS.off + 2 * k, n.minAgeSBBS);
    PutWord(b, cfg::nbDaysRcvd.off + 2 * k, n.daysRcvd);
    PutByte(b, cfg::nbReplyStatSBBS.off + k, n.replyStatSBBS);
    PutWord(b, cfg::nbAttrSBBS.off + 2 * k, n.attrSBBS);
    PutByte(b, cfg::nbMsgKindsRA.off + k, n.msgKindsRA);
    PutByte(b, cfg::nbAttrRA.off + k, n.attrRA);
    PutWord(b, cfg::nbReadSecRA.off + 2 * k, n.readSecRA);
    PutRaw(b, cfg::nbFlagsRdRA.off + 4 * k, n.flagsRdRA, 4);
    PutWord(b, cfg::nbWriteSecRA.off + 2 * k, n.writeSecRA);
    PutRaw(b, cfg::nbFlagsWrRA.off + 4 * k, n.flagsWrRA, 4);
    PutWord(b, cfg::nbSysopSecRA.off + 2 * k, n.sysopSecRA);
    PutRaw(b, cfg::nbFlagsSysRA.off + 4 * k, n.flagsSysRA, 4);
    PutWord(b, cfg::nbDays.off + 2 * k, n.days);
    PutWord(b, cfg::nbMsgs.off + 2 * k, n.msgs);
    PutText(b, cfg::nbComment.off + 51 * k, n.comment, sizeof n.comment);
  }
  for (std::size_t g = 0; g < kGroupCount; ++g)
    PutText(b, cfg::groupDescription.off + 27 * g, c.groupDescription[g], 27);
  PutRaw(b, cfg::reservedCBE.off, c.reservedCBE, sizeof c.reservedCBE);
  for (std::size_t u = 0; u < kPmUserCount; ++u) {
    const std::size_t off = cfg::pmUsers.off + u * kPmUserSize;
    PutText(b, off, c.pmUsers[u].name, sizeof c.pmUsers[u].name);
    PutRaw(b, off + 36, c.pmUsers[u].reserved, sizeof c.pmUsers[u].reserved);
  }
  PutRaw(b, cfg::reserved1200.off, c.reserved1200, sizeof c.reserved1200);
  PutText(b, cfg::sentEchoPath.off, c.sentEchoPath, kPathFieldSize);
  PutArchiver(b, cfg::preUnarc.off, c.preUnarc);
  PutArchiver(b, cfg::postUnarc.off, c.postUnarc);
  PutArchiver(b, cfg::preArc.off, c.preArc);
  PutArchiver(b, cfg::postArc.off, c.postArc);
  PutArchiver(b, cfg::unUc2.off, c.unUc2);
  PutArchiver(b, cfg::unRar.off, c.unRar);
  PutRaw(b, cfg::reserved1960.off, c.reserved1960, sizeof c.reserved1960);
  PutArchiver(b, cfg::uc2.off, c.uc2);
  PutArchiver(b, cfg::rar.off, c.rar);
  PutRaw(b, cfg::reserved1AE0.off, c.reserved1AE0, sizeof c.reserved1AE0);
  // The last slot, 15, starts at 0x1FC0 and ends at 0x2000, the end of the image.
  for (std::size_t u = 0; u < kUplinkCount; ++u) {
    const std::size_t off = cfg::uplinks.off + u * kUplinkRecordSize;
    const UplinkRecord& r = c.uplinks[u];
    PutAddress(b, off + cfg::uplink::node.off, r.node);
    PutText(b, off + cfg::uplink::programName.off, r.programName, sizeof r.programName);
    PutText(b, off + cfg::uplink::password.off, r.password, sizeof r.password);
    PutText(b, off + cfg::uplink::fileName.off, r.fileName, sizeof r.fileName);
    PutByte(b, off + cfg::uplink::fileType.off, r.fileType);
    PutDword(b, off + cfg::uplink::groups.off, r.groups);
    PutByte(b, off + cfg::uplink::originAka.off, r.originAka);
    PutWord(b, off + cfg::uplink::options.off, r.options);
    PutRaw(b, off + cfg::uplink::reserved.off, r.reserved, sizeof r.reserved);
  }
}

// What is not set here keeps its zero, and zero is a valid code in several fields: mailer becomes
// kMailerFrontDoor, bbsProgram kBbsRaBefore200 and defaultArc kArcArc. The required directories
// stay empty and have to be filled in before the configuration is usable.
void InitNewConfig(ConfigRecord& c) {
  // Must come first, as it wipes all earlier contents of the record, including the values set
  // below.
  c = ConfigRecord{};
  c.versionMajor = kConfigVersionMajor;
  c.versionMinor = kConfigVersionMinor;
  c.colorSet = 1;
  // Gives 0x0100 | 0x0004 = 0x0104.
  c.mailOptions = kMailDupeDetection | kMailCheckPktDest;
  // Of the named bits this sets kGenUseEms (0x0001); kGenCtrlBreak (0x0002) stays off.
  c.genOptions = 0x001D;
  c.logInfo = 0x007F;
  // Pairs a target inside c with its command text, so one loop can fill the entries. Entries
  // without a row, among them unSqz and unUc2, remain empty and thus undefined.
  struct Default { ArchiverEntry* entry; const char* command; };
  // The archivers of Debian's packages; LZH, PAK, ZOO, SQZ, UC2 and RAR
  // have no free compressor there and start without one.
  const Default defaults[] = {
      {&c.unArc, "arc xo %a"},
      {&c.unZip, "unzip -o -j -qq %a -d %f"},
      {&c.unLzh, "lha -xfiw=%f %a"},
      {&c.unPak, "unar -q -f -D -o %f %a"},
      {&c.unZoo, "unar -q -f -D -o %f %a"},
      {&c.unArj, "arj e -y"},
      {&c.unRar, "unar -q -f -D -o %f %a"},
      {&c.unGus, "7z e -y -bd -o%f %a"},
      {&c.arc, "arc a"},
      {&c.zip, "zip -j -q"},
      {&c.arj, "arj a -e -y"},
  };
  // The size passed is that of the 46-byte array, not of the pointer. The longest default, the
  // unzip line, has 24 characters and fits. %a and %f are stored literally, and memRequired stays
  // 0.
  for (const Default& d : defaults) SetFixedText(d.entry->command, sizeof d.entry->command, d.command);
}

// Running it again changes nothing, because each step removes its own condition. It leaves the
// version number alone and does not report whether it changed anything, so a caller that needs to
// know must compare.
void ConvertOlderConfig(ConfigRecord& c, bool recoveryBoard) {
  // The limit itself is kept: 200 stays 200, 201 becomes 0.
  if (recoveryBoard && c.recBoard > 200) c.recBoard = 0;
  // Both conditions are needed: with another BBS program the bit is left as it is. For example,
  // program 0 with genOptions 0x801D becomes program 4 with 0x001D.
  if (c.bbsProgram == kBbsRaBefore200 && (c.genOptions & kGenObsoleteRa2) != 0) {
    c.bbsProgram = kBbsRa200;
    // The operands are promoted to int, so ~ also sets the upper bits; the cast brings the result
    // back to 16 bits.
    c.genOptions = static_cast<std::uint16_t>(c.genOptions & ~kGenObsoleteRa2);
  }
}

// Decides on the version bytes alone and converts no other field; ConvertOlderConfig is a separate
// call. A record decoded from an empty image has version 0.0 and is refused.
int AcceptConfigVersion(ConfigRecord& c) {
  // Tested before the minor number, so that 1.94 is not taken for the current version.
  if (c.versionMajor != kConfigVersionMajor) return kConfigVersionRefused;
  if (c.versionMinor == kConfigVersionMinor) return kConfigVersionCurrent;
  if (c.versionMinor != 92 && c.versionMinor != 93) return kConfigVersionRefused;
  // Only the minor number needs changing, as the major one already matches. The old number is lost
  // here, and a second call on the same record returns kConfigVersionCurrent, so the first result
  // must be kept to know that a save is due.
  c.versionMinor = kConfigVersionMinor;
  return kConfigVersionRaised;
}

}  // namespace morvo
