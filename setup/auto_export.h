// AutoExport, the imports of other programs' files and the listings, as
// the menus and the leaving sequence call them.
#pragma once

namespace morvo::setup {

// Writes every AutoExport file whose directory is configured (Areas.BBS,
// the GoldEd areas file, the folder file, the BBS board file). Called when
// the program is left after a change of the configuration or the areas.
void RunAutoExport();

// The actions of the " Import config " menu and the listings of the
// " Import/export " menu, in the menus' order. Each returns 1 when it
// changed the configuration record, else 0.
enum ImportAction : int {
  kImportAreasBbs, kImportFolderFd, kImportRaInfo, kImportAreaFileFd, kImportNodeFileFd,
  kImportImailAr, kImportImailNd,
};
enum ListAction : int {
  kListAreaConfig, kListNodeConfig, kListPackConfig, kListGroups, kListMember, kListBoards,
  kListPtAreas, kListGeneralInfo,
};
int RunImport(int action);
int RunListing(int action);

}  // namespace morvo::setup
