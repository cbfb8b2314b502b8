// The names of the FidoNet product codes 0x00 to 0xFD, as the public FTSC
// product code list gives them, for the packet lines of the log.
#include "tosser/packets/product_names.h"

#include <cstdio>

namespace morvo {
namespace {

// nullptr where the list has no name for the code.
constexpr const char* kProductNames[kNamedProductCodes] = {
    "Fido",  // 00
    "Rover",  // 01
    "SEAdog",  // 02
    "WinDog",  // 03
    "Slick-150",  // 04
    "Opus",  // 05
    "Dutchie",  // 06
    "WPL Library",  // 07
    "Tabby",  // 08
    "SWMail",  // 09
    "Wolf-68k",  // 0A
    "QMM",  // 0B
    "FrontDoor",  // 0C
    "GOmail",  // 0D
    "FFGate",  // 0E
    "FileMgr",  // 0F
    "FIDZERCP",  // 10
    "MailMan",  // 11
    "OOPS",  // 12
    "GS-Point",  // 13
    "BGMail",  // 14
    "ComMotion/2",  // 15
    "OurBBS Fidomailer",  // 16
    "FidoPcb",  // 17
    "WimpLink",  // 18
    "BinkScan",  // 19
    "D'Bridge",  // 1A
    "BinkleyTerm",  // 1B
    "Yankee",  // 1C
    "uuGate",  // 1D
    "Daisy",  // 1E
    "Polar Bear",  // 1F
    "The-Box",  // 20
    "STARgate/2",  // 21
    "TMail",  // 22
    "TCOMMail",  // 23
    "GIGO",  // 24
    "RBBSMail",  // 25
    "Apple-Netmail",  // 26
    "Chameleon",  // 27
    "Majik Board",  // 28
    "QM",  // 29
    "Point And Click",  // 2A
    "Aurora Three Bundler",  // 2B
    "FourDog",  // 2C
    "MSG-PACK",  // 2D
    "AMAX",  // 2E
    "Domain Communication System",  // 2F
    "LesRobot",  // 30
    "Rose",  // 31
    "Paragon",  // 32
    "BinkleyTerm/oMMM/ST",  // 33
    "StarNet",  // 34
    "ZzyZx",  // 35
    "QEcho",  // 36
    "BOOM",  // 37
    "PBBS",  // 38
    "TrapDoor",  // 39
    "Welmat",  // 3A
    "NetGate",  // 3B
    "Odie",  // 3C
    "Quick Gimme",  // 3D
    "dbLink",  // 3E
    "TosScan",  // 3F
    "Beagle",  // 40
    "Igor",  // 41
    "TIMS",  // 42
    "Phoenix",  // 43
    "FrontDoor APX",  // 44
    "XRS",  // 45
    "Juliet Mail System",  // 46
    "Jabberwocky",  // 47
    "XST",  // 48
    "MailStorm",  // 49
    "BIX-Mail",  // 4A
    "IMAIL",  // 4B
    "FTNGate",  // 4C
    "RealMail",  // 4D
    "Lora-CBIS",  // 4E
    "TDCS",  // 4F
    "InterMail",  // 50
    "RFD",  // 51
    "Yuppie!",  // 52
    "EMMA",  // 53
    "QBoxMail",  // 54
    "Number 4",  // 55
    "Number 5",  // 56
    "GSBBS",  // 57
    "Merlin",  // 58
    "TPCS",  // 59
    "Raid",  // 5A
    "Outpost",  // 5B
    "Nizze",  // 5C
    "Armadillo",  // 5D
    "rfmail",  // 5E
    "Msgtoss",  // 5F
    "InfoTex",  // 60
    "GEcho",  // 61
    "CDEhost",  // 62
    "Pktize",  // 63
    "PC-RAIN",  // 64
    "Truffle",  // 65
    "Foozle",  // 66
    "White Pointer",  // 67
    "GateWorks",  // 68
    "Portal of Power",  // 69
    "MacWoof",  // 6A
    "Mosaic",  // 6B
    "TPBEcho",  // 6C
    "HandyMail",  // 6D
    "EchoSmith",  // 6E
    "FileHost",  // 6F
    "SFTS",  // 70
    "Benjamin",  // 71
    "RiBBS",  // 72
    "MP",  // 73
    "Ping",  // 74
    "Door2Europe",  // 75
    "SWIFT",  // 76
    "WMAIL",  // 77
    "RATS",  // 78
    "Harry the Dirty Dog",  // 79
    "Maximus-CBCS",  // 7A
    "SwifEcho",  // 7B
    "GCChost",  // 7C
    "RPX-Mail",  // 7D
    "Tosser",  // 7E
    "TCL",  // 7F
    "MsgTrack",  // 80
    nullptr,  // 81
    "Scantoss",  // 82
    "Point Manager",  // 83
    "IMBINK",  // 84
    "Simplex",  // 85
    "UMTP",  // 86
    "Indaba",  // 87
    "Echomail Engine",  // 88
    "DragonMail",  // 89
    "Prox",  // 8A
    "Tick",  // 8B
    "RA-Echo",  // 8C
    "TrapToss",  // 8D
    "Babel",  // 8E
    "UMS",  // 8F
    "RWMail",  // 90
    "WildMail",  // 91
    "AlMAIL",  // 92
    "XCS",  // 93
    "Fone-Link",  // 94
    "Dogfight",  // 95
    "Ascan",  // 96
    "FastMail",  // 97
    "DoorMan",  // 98
    "PhaedoZap",  // 99
    "SCREAM",  // 9A
    "MoonMail",  // 9B
    "Backdoor",  // 9C
    "MailLink",  // 9D
    "Mail Manager",  // 9E
    "Black Star",  // 9F
    "Bermuda",  // A0
    "PT",  // A1
    "UltiMail",  // A2
    "GMD",  // A3
    "FreeMail",  // A4
    "Meliora",  // A5
    "Foodo",  // A6
    "MSBBS",  // A7
    "Boston BBS",  // A8
    "XenoMail",  // A9
    "XenoLink",  // AA
    "ObjectMatrix",  // AB
    "Milquetoast",  // AC
    "PipBase",  // AD
    "EzyMail",  // AE
    "FastEcho",  // AF
    "IOS",  // B0
    "Communique",  // B1
    "PointMail",  // B2
    "Harvey's Robot",  // B3
    "2daPoint",  // B4
    "CommLink",  // B5
    "fronttoss",  // B6
    "SysopPoint",  // B7
    "PTMAIL",  // B8
    "MHS",  // B9
    "DLGMail",  // BA
    "GatePrep",  // BB
    "Spoint",  // BC
    "TurboMail",  // BD
    "FXMAIL",  // BE
    "NextBBS",  // BF
    "EchoToss",  // C0
    "SilverBox",  // C1
    "MBMail",  // C2
    "SkyFreq",  // C3
    "ProMailer",  // C4
    "Mega Mail",  // C5
    "YaBom",  // C6
    "TachEcho",  // C7
    "XAP",  // C8
    "EZMAIL",  // C9
    "Arc-Binkley",  // CA
    "Roser",  // CB
    "UU2",  // CC
    "NMS",  // CD
    "BBCSCAN",  // CE
    "XBBS",  // CF
    "LoTek Vzrul",  // D0
    "Private Point Project",  // D1
    "NoSnail",  // D2
    "SmlNet",  // D3
    "STIR",  // D4
    "RiscBBS",  // D5
    "Hercules",  // D6
    "AMPRGATE",  // D7
    "BinkEMSI",  // D8
    "EditMsg",  // D9
    "Roof",  // DA
    "QwkPkt",  // DB
    "MARISCAN",  // DC
    "NewsFlash",  // DD
    "Paradise",  // DE
    "DogMatic-ACB",  // DF
    "T-Mail",  // E0
    "JetMail",  // E1
    "MainDoor",  // E2
    "Starnet Products",  // E3
    "BMB",  // E4
    "BNP",  // E5
    "MailMaster",  // E6
    "Mail Manager +Plus+",  // E7
    "BloufGate",  // E8
    "CrossPoint",  // E9
    "DeltaEcho",  // EA
    "ALLFIX",  // EB
    "NetWay",  // EC
    "MARSmail",  // ED
    "ITRACK",  // EE
    "GateUtil",  // EF
    "Bert",  // F0
    "Techno",  // F1
    "AutoMail",  // F2
    "April",  // F3
    "Amanda",  // F4
    "NmFwd",  // F5
    "FileScan",  // F6
    "FredMail",  // F7
    "TP Kom",  // F8
    "FidoZerb",  // F9
    "!!MessageBase",  // FA
    "EMFido",  // FB
    "GS-Toss",  // FC
    "QWKDoor",  // FD
};

}  // namespace

const char* ProductName(std::uint16_t code, char (&buffer)[kProductNameSize]) {
  if (code < kNamedProductCodes && kProductNames[code] != nullptr) return kProductNames[code];
  std::snprintf(buffer, sizeof buffer, "%04hX", code);
  return buffer;
}

}  // namespace morvo
