#pragma once

#include "export/export_ports.h"

namespace korvane::exporting {

// The export's sound made from the snapshot (ExportAudioMix): the
// microphone (when the settings include it), system audio, music and typing
// clicks, mixed through the output timeline at 44.1 kHz stereo. No audio (a
// null part) when nothing sounds; the mix's set-up errors fail the export.
ExportAudioFactory exportAudioMix();

}  // namespace korvane::exporting
