// The AreaMgr's places in the tosser: the netmail directory scan (stored
// requests, each made final with a commit record of the crash journal)
// and the toss engine (requests in inbound packets, made final with their
// packet).
#pragma once

#include <cstdint>
#include <string>

namespace morvo {

// Adds the AreaMgr to the netmail scan's hooks, keeping those installed
// (the bundle hooks).
void InstallAreaMgrScanHooks();

// The toss engine's addressee test (IsAreaMgrAddressee on a to-name).
[[nodiscard]] bool IsAreaMgrAddresseeName(const char* toName);

// Makes a stored request that ProcessAreaMgrRequest handled final, as a
// kill can never split it: with "Keep requests" a copy of the request file
// marked Received is written as a temporary file first (owner-only); then
// one commit record names the replies and that copy with the request file
// as its input (the recovery finishes what it names); then the temporary
// files become stored messages, the request file is deleted and the copy
// moves to "Received netmail" when that is configured. A request that
// failed (AreaMgrRequestFailed), or whose copy or record cannot be
// written, has its replies dropped and stays to be run again. When a step
// after the record fails, the journal is held for the next run's recovery
// and kTossErrorDisk is set.
void FinishStoredAreaMgrRequest(std::uint32_t number, const std::string& path,
                                std::uint16_t attribute);

}  // namespace morvo
