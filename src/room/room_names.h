#pragma once

// The names a room recording gives things: track labels, the per-track file names made from
// what remote participants choose (their SIDs), and the server address as it may be kept.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "room/room_client.h"

namespace korvane::room {

// The label of a publication in the participant list: "camera", "microphone",
// "screen-share-video", "screen-share-audio"; for an unknown source "video" or "audio" by kind,
// and none for any other kind.
std::optional<std::string> listLabel(TrackSource source, TrackKind kind);
// The label in file names and the manifest: as listLabel(), with "track" where it has none.
std::string fileLabel(TrackSource source, TrackKind kind);
// "video", "audio" or "track".
std::string kindName(TrackKind kind);

// A part of a file name made from a text the other side chose: only ASCII letters, digits,
// '_' and '-' are kept (anything else becomes '_'), at most 64 characters, "unknown" when
// nothing is left.
std::string fileNamePart(std::string_view text);

// The file of one recorded track in `recordingDir`: "channel-10-livekit-" + participant SID +
// "-" + label + "-" + n + extension (".mp4" or ".caf"), both parts passed through
// fileNamePart(). n is 0, or the next number when a file of that stem (".mp4", ".caf" or
// ".m4a") exists or the stem is in `taken`, so no track of a recording ever overwrites
// another's file. The stem chosen is added to `taken`.
std::filesystem::path trackFilePath(const std::filesystem::path& recordingDir,
                                    std::string_view participantSid, std::string_view label,
                                    std::string_view extension, std::set<std::string>& taken);

// The server address as it may be stored or written down: without user information, query
// or fragment (an access token travels in the query).
std::string storableServerUrl(std::string_view url);

// Why the room must not be joined at `url`, or nothing when it may: the address must be a
// ws://, wss://, http:// or https:// URL with a host, and the unencrypted ws:// and http:// are
// only for this computer (localhost, 127.0.0.0/8, ::1).
std::optional<std::string> serverUrlProblem(std::string_view url);

inline constexpr const char* kInvalidServerUrlMessage = "The server URL is not valid.";
inline constexpr const char* kUnsupportedSchemeMessage = "The server URL must begin with wss://.";
inline constexpr const char* kUnencryptedRemoteMessage =
    "Unencrypted ws:// is only allowed to this computer. Use a wss:// URL for a server.";

}  // namespace korvane::room
