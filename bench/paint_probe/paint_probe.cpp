// A GTK module that a benchmark loads into a program it starts (GTK_MODULES=<this library>), so
// that the program is measured as it is, without a probe built into it. Every web view that
// commits a page watches it for an element that MERVALO_PAINT_PROBE_SELECTOR matches, and once
// the first frame holding one is on screen, one byte goes to the file descriptor that
// MERVALO_PAINT_PROBE_FD names. The watch is a mutation observer: it costs the page nothing per
// frame while it waits.

#include <cstdlib>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Two animation frames after the element appears, the frame that holds it has been put on screen.
constexpr char const* kWatch = R"js(
return new Promise((resolve) => {
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
  if (document.querySelector(selector)) return painted();
  const observer = new MutationObserver(() => {
    if (!document.querySelector(selector)) return;
    observer.disconnect();
    painted();
  });
  observer.observe(document, { childList: true, subtree: true });
});
)js";

void report_painted(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        // A page replaced before it showed the element ends its watch; the next page has its own.
        g_error_free(error);
        return;
    }
    g_object_unref(value);
    auto const fd = std::atoi(std::getenv("MERVALO_PAINT_PROBE_FD"));
    [[maybe_unused]] auto const written = ::write(fd, "p", 1);
}

gboolean watch_committed_page(GSignalInvocationHint*, guint count, GValue const* values, gpointer)
{
    if (count < 2 || g_value_get_enum(&values[1]) != WEBKIT_LOAD_COMMITTED)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "selector", "s", std::getenv("MERVALO_PAINT_PROBE_SELECTOR"));
    webkit_web_view_call_async_javascript_function(view, kWatch, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        report_painted, nullptr);
    return TRUE;
}

}

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***)
{
    if (std::getenv("MERVALO_PAINT_PROBE_FD") == nullptr || std::getenv("MERVALO_PAINT_PROBE_SELECTOR") == nullptr)
        return;
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, watch_committed_page, nullptr, nullptr);
}
