#pragma once
// The user's work items, mirrored with the hub, and the start of their restore and
// sync once the account is signed in.

#include "app/services/work/work_items_notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct PurgeParticipant;

// Created on first read and kept when unwatched.
extern NotifierProvider<WorkItemsNotifier> workItemsProvider;
// Reads workItemsProvider once the account is signed in, so its restore and sync
// run in the program without a screen of their own (keepAlive).
extern Provider<bool> workItemsStartProvider;

// The account purge's part: the stored items, their tombstones and backup, and a
// rebuild of the holder, so the next account neither sees nor syncs them.
PurgeParticipant workItemsPurgeParticipant();

}  // namespace wendrake
