#pragma once
// SQL error texts go to the vendor service's error log: each report queues its text and starts a
// short upload thread that sends everything queued at that moment as one "memo".
#include <string>

#include "foundation/SyncContainers.h"

// Texts waiting for upload, oldest first. Never destroyed, so a late upload thread cannot reach a
// dead queue.
extern CSyncList<std::string>& g_ErrorLogQueue;

// Queues `text` and starts a tracked upload thread; returns at once. Once the program is shutting
// down the text stays queued and no thread starts. Wire it as the SQLite layer's error reporter.
void ReportErrorLog(std::string text);

// Takes every queued text (oldest first, joined with no separator) and posts it as "memo", even
// when there was none. The reply and the result are ignored.
void UploadErrorLog();

// Until the service identity and libcurl are ready, SQL error texts are only queued: start-up's
// schema step can fail before either exists.
void InstallErrorLogQueue();

// Makes ReportErrorLog the SQLite layer's error reporter and starts the upload of any text queued
// before; start-up calls it once the service identity is set.
void InstallErrorLogReporter();

// The upload threads' body.
unsigned ErrorLogThreadProc(void* unused);
