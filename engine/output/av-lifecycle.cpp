/* The output side's part of engine start-up and shutdown. */

#include <output/output-internal.h>

#include <audio/vyn-audio.h>
#include <callback/proc.h>

namespace
{

/* The stand-in's ingest list is the bundled services list; a refresh reads
 * it again, so an edited list is what the next service sees. */
void twitch_ingests_refresh(void *, calldata_t *cd)
{
    long long seconds = calldata_int(cd, "seconds");
    nlohmann::json list;
    bool ok = vyn_services_list_read(list);
    blog(LOG_INFO, "twitch_ingests_refresh (%lld s): %s", seconds, ok ? "ingest list read" : "no ingest list");
}

} // namespace

void vyn_av_startup(void)
{
    proc_handler_add(vyn_get_proc_handler(), "void twitch_ingests_refresh(in int seconds)", twitch_ingests_refresh,
                     nullptr);
}

void vyn_av_shutdown(void)
{
    vyn_audio_free();
}
