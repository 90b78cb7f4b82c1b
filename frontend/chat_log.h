// The chat log: every chat line of the online lobby and of the multiplayer
// set-up, kept for the run and, with the player's option "LogNetworkChat",
// appended with time stamps to "NetworkChats\ChatNNN.txt" under the output
// folder in batches of 32 lines. Each session (a game or a lobby channel)
// opens with a two-line header in the file.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "engine/Misc/cstring.h"

void ChatLogBeginSession(const CWString& name, int32_t isGame);
void ChatLogBeginGameSession(const CWString& name);
void ChatLogBeginChannelSession(const CWString& name);
void ChatLogAddLine(const CWString& line);
void ChatLogFlush();
void ChatLogClearHistory();
// Picks the first free "NetworkChats\ChatNNN.txt" (1..999); 0 when all 999
// exist: the log then writes nothing rather than overwrite one.
int32_t ChatLogChooseFile();
// Deletes chat files 1..999; the number deleted.
int32_t ChatLogDeleteFiles();
const std::vector<CWString>& ChatLogHistory();

// The option and the clock (local time); tests set them, the program reads
// the player's option and the system's local time.
struct ChatLogHooks {
  int32_t (*enabled)() = nullptr;
  std::tm (*now)() = nullptr;
};
void SetChatLogHooks(const ChatLogHooks& hooks);
const ChatLogHooks& GetChatLogHooks();
// Forgets the run's file, history and pending lines (tests; a new run).
void ResetChatLog();
