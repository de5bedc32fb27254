// FFmpeg's filters (libavfilter) and devices (libavdevice) are opened the first time one of
// their functions is called, not when the program starts. Debian builds them with every
// optional library: linked at start they brought some sixty shared libraries of their own
// (OpenBLAS with its threads, flite's voices, pocketsphinx, Vulkan, SDL, JACK, …) into every
// start, and as much time and memory as a whole Qt program takes. The functions the media,
// player, export and camera code call are defined here, each forwarding to the library's own,
// looked up once; these sources link neither library.

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The library, opened once. Both are dependencies of the program's package: missing, the
// installation is broken, and the program says so and stops rather than run without.
void* open(const char* file, const char* package) {
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "Korvane: %s cannot be loaded (%s); reinstall the package %s\n", file, dlerror(),
                 package);
    std::abort();
  }
  return library;
}

void* filters() {
  static void* const library = open("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR),
                                    "libavfilter" AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
  return library;
}

void* devices() {
  static void* const library = open("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR),
                                    "libavdevice" AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR));
  return library;
}

void* resolve(void* library, const char* name) {
  void* function = dlsym(library, name);
  if (!function) {
    std::fprintf(stderr, "Korvane: FFmpeg's %s is missing from the installed library (%s)\n", name,
                 dlerror());
    std::abort();
  }
  return function;
}

}  // namespace

#define KORVANE_FORWARD(library, result, name, parameters, arguments)                   \
  extern "C" result name parameters {                                                   \
    using Function = result(*) parameters;                                              \
    static const Function real = reinterpret_cast<Function>(resolve(library(), #name)); \
    return real arguments;                                                              \
  }

KORVANE_FORWARD(filters, const AVFilter*, avfilter_get_by_name, (const char* name), (name))
KORVANE_FORWARD(filters, AVFilterGraph*, avfilter_graph_alloc, (void), ())
KORVANE_FORWARD(filters, AVFilterContext*, avfilter_graph_alloc_filter,
                (AVFilterGraph * graph, const AVFilter* filter, const char* name), (graph, filter, name))
KORVANE_FORWARD(filters, int, avfilter_graph_config, (AVFilterGraph * graph, void* log), (graph, log))
KORVANE_FORWARD(filters, int, avfilter_graph_create_filter,
                (AVFilterContext * *context, const AVFilter* filter, const char* name, const char* arguments,
                 void* opaque, AVFilterGraph* graph),
                (context, filter, name, arguments, opaque, graph))
KORVANE_FORWARD(filters, void, avfilter_graph_free, (AVFilterGraph * *graph), (graph))
KORVANE_FORWARD(filters, int, avfilter_graph_parse_ptr,
                (AVFilterGraph * graph, const char* description, AVFilterInOut** inputs,
                 AVFilterInOut** outputs, void* log),
                (graph, description, inputs, outputs, log))
KORVANE_FORWARD(filters, int, avfilter_init_str, (AVFilterContext * context, const char* arguments),
                (context, arguments))
KORVANE_FORWARD(filters, AVFilterInOut*, avfilter_inout_alloc, (void), ())
KORVANE_FORWARD(filters, void, avfilter_inout_free, (AVFilterInOut * *inout), (inout))
KORVANE_FORWARD(filters, int, avfilter_link,
                (AVFilterContext * source, unsigned sourcePad, AVFilterContext* destination,
                 unsigned destinationPad),
                (source, sourcePad, destination, destinationPad))
KORVANE_FORWARD(filters, int, av_buffersink_get_frame, (AVFilterContext * context, AVFrame* frame),
                (context, frame))
KORVANE_FORWARD(filters, int, av_buffersrc_add_frame, (AVFilterContext * context, AVFrame* frame),
                (context, frame))
KORVANE_FORWARD(filters, int, av_buffersrc_add_frame_flags,
                (AVFilterContext * context, AVFrame* frame, int flags), (context, frame, flags))
KORVANE_FORWARD(devices, void, avdevice_register_all, (void), ())
