/* Stream outputs: "rtmp_output", "ftl_output", "ffmpeg_mpegts_muxer" and
 * "webrtc_output". Each connects over TCP to the service's server and sends
 * the program's encoded frames and audio as an MPEG-TS stream, so the byte
 * counts, congestion and dropped frames are those of a real connection.
 * The stand-in speaks no RTMP, FTL or WebRTC and reaches only loopback
 * servers (the project's test servers); any other address ends with the
 * connect-failed code. */

#include <output/output-media.hpp>

#include <util/platform.h>

#include <core/vyn-properties.h>

#include <algorithm>
#include <arpa/inet.h>
#include <deque>
#include <ifaddrs.h>
#include <net/if.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Host and port taken from the service URL by parse_url.
struct Address {
    std::string host;
    int port = 0;
};

// The port used when the URL gives none, chosen by the lowercased scheme. Any other scheme gives
// 0, which makes parse_url fail unless the URL names a port.
int default_port(const std::string &scheme)
{
    if (scheme == "rtmp")
        return 1935;
    if (scheme == "rtmps" || scheme == "https")
        return 443;
    if (scheme == "http")
        return 80;
    if (scheme == "ftl")
        return 8084;
    return 0;
}

/* scheme://host[:port][/path]; false when no host or port results. */
bool parse_url(const std::string &url, Address &addr)
{
    // Only the scheme is lowercased before the lookup. The path and query after the first '/' or
    // '?' are cut before the host is split.
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        return false;
    std::string scheme = url.substr(0, sep);
    for (char &c : scheme)
        c = (char)tolower((unsigned char)c);
    std::string rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?"));
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        addr.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':')
            port = rest.substr(close + 2);
    } else {
        size_t colon = rest.rfind(':');
        addr.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            port = rest.substr(colon + 1);
    }
    if (!port.empty()) {
        char *end = nullptr;
        // The port must be all digits and within 1..65535; "80x", "0" and "70000" are all
        // rejected.
        long p = strtol(port.c_str(), &end, 10);
        if (*end || p <= 0 || p > 65535)
            return false;
        addr.port = (int)p;
    } else {
        addr.port = default_port(scheme);
    }
    return !addr.host.empty() && addr.port > 0;
}

bool is_loopback(const sockaddr_storage &ss)
{
    if (ss.ss_family == AF_INET)
        return (ntohl(((const sockaddr_in &)ss).sin_addr.s_addr) >> 24) == 127;
    if (ss.ss_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&((const sockaddr_in6 &)ss).sin6_addr);
    return false;
}

// One stream output: the bind setting, the socket, the encoding and muxing done on the output's
// thread, the queues of delayed packets and unsent bytes, and atomic counters that the stat
// callbacks read from other threads.
struct StreamOutput {
    vyn_output_t *output = nullptr;
    bool webrtc = false;
    std::string bind_ip;     /* the setting (under the output's lock) */
    std::string bind_ip_run; /* what the running connection uses */

    // -1 means no connection; step then reports a disconnect.
    int fd = -1;
    Address addr;

    /* Used only on the output's thread. */
    std::unique_ptr<OutputMedia> media;
    // Writes its container bytes through queue_bytes into `pending`.
    vyn_media::Muxer mux;
    /* The packets whose bytes a chunk of the container completes: they
     * count as sent once the chunk has left. */
    struct Carried {
        uint64_t video_packets = 0, audio_packets = 0, video_bytes = 0, audio_bytes = 0;
        void add(const Carried &other)
        {
            video_packets += other.video_packets;
            audio_packets += other.audio_packets;
            video_bytes += other.video_bytes;
            audio_bytes += other.audio_bytes;
        }
    };
    struct Chunk {
        std::vector<uint8_t> data;
        Carried carried;
    };
    /* Encoded packets waiting out the stream delay: they go into the
     * container once it passed. */
    struct Delayed {
        uint64_t due = 0;
        vyn_media::Packet packet;
    };
    std::deque<Delayed> delayed;
    /* Container bytes not sent yet. */
    std::deque<Chunk> pending;
    /* Packets written whose bytes the muxer still holds back. */
    Carried held;
    // Grows by one for each chunk the muxer emits. carry_held compares it before and after a write
    // to see whether that write made a chunk.
    uint64_t chunks_queued = 0;
    size_t pending_bytes = 0;
    size_t chunk_offset = 0; /* sent bytes of the first chunk */
    // The bytes of backlog above which video is dropped until a key frame; set in start.
    size_t backlog_limit = 0;
    int send_buffer = 0;
    // The stream delay in ns, already scaled; 0 makes every packet due at once.
    uint64_t delay_ns = 0;
    bool delay_preserve = false;
    // True while video is being dropped after the backlog passed the limit.
    bool waiting_for_keyframe = false;

    // Bytes the socket has accepted in this run; reset by start.
    std::atomic<uint64_t> total_bytes{0};
    std::atomic<int> dropped{0};
    std::atomic<float> congestion{0.0f};
    std::atomic<int> connect_ms{-1};
    std::atomic<uint64_t> bytes_received{0};
    std::atomic<uint64_t> video_packets{0}, audio_packets{0}, video_bytes{0}, audio_bytes{0};
    std::atomic<uint32_t> width{0}, height{0};
    std::string stats;

    void close_socket()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Records the message as the output's last error and logs it. It returns `code`, so callers
    // can write `return fail(...)`.
    int fail(int code, const std::string &message)
    {
        vyn_output_set_last_error(output, message.c_str());
        blog(LOG_WARNING, "output '%s': %s", vyn_output_get_name(output), message.c_str());
        return code;
    }

    /* Resolves and connects; a stop code. */
    int connect_server()
    {
        // Only the first resolved address is tried.
        addrinfo hints = {}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        std::string port = std::to_string(addr.port);
        if (getaddrinfo(addr.host.c_str(), port.c_str(), &hints, &res) != 0 || !res)
            return fail(VYN_OUTPUT_CONNECT_FAILED, "Could not resolve the server " + addr.host + ".");
        sockaddr_storage ss = {};
        memcpy(&ss, res->ai_addr, res->ai_addrlen);
        socklen_t len = res->ai_addrlen;
        int family = res->ai_family;
        freeaddrinfo(res);
        // Only loopback destinations are connected. Any other address fails with the
        // connect-failed code before a socket is opened.
        if (!is_loopback(ss))
            return fail(VYN_OUTPUT_CONNECT_FAILED,
                        "Could not connect to " + addr.host + ": this engine connects to local test servers only.");

        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail(VYN_OUTPUT_ERROR, std::string("Could not open a socket: ") + strerror(errno));
        /* The kernel holds only a moment of the stream: what the output
         * counts as sent is what the connection took, and a connection
         * that cannot keep up shows as backlog and dropped frames. */
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer));
        // Empty or "default" leaves the source address to the kernel. Otherwise the setting must
        // be a numeric address of the server's family, and a failure to resolve or bind closes the
        // socket.
        if (!bind_ip_run.empty() && bind_ip_run != "default") {
            addrinfo bhints = {}, *bres = nullptr;
            bhints.ai_family = family;
            bhints.ai_flags = AI_NUMERICHOST;
            bool bound = getaddrinfo(bind_ip_run.c_str(), nullptr, &bhints, &bres) == 0 && bres &&
                         bind(fd, bres->ai_addr, bres->ai_addrlen) == 0;
            if (bres)
                freeaddrinfo(bres);
            if (!bound) {
                close_socket();
                return fail(VYN_OUTPUT_CONNECT_FAILED, "Could not bind to the address " + bind_ip_run + ".");
            }
        }
        // Non-blocking, so the connect below can time out through poll and later sends never block
        // the output's thread.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        uint64_t begin = os_gettime_ns();
        int rc = ::connect(fd, (sockaddr *)&ss, len);
        // EINPROGRESS is the normal result of a non-blocking connect; the poll below waits for it
        // to complete.
        if (rc != 0 && errno != EINPROGRESS) {
            int err = errno;
            close_socket();
            return fail(VYN_OUTPUT_CONNECT_FAILED,
                        "Could not connect to " + addr.host + ":" + std::to_string(addr.port) + ": " + strerror(err));
        }
        if (rc != 0) {
            pollfd p = {fd, POLLOUT, 0};
            // Ten seconds scaled by the time scale, and never below 1 ms, so a tiny scale does not
            // turn into an immediate timeout.
            int timeout_ms = (int)(vyn_output_scaled_ns(10.0) / 1000000ULL);
            int ready = poll(&p, 1, timeout_ms > 0 ? timeout_ms : 1);
            int err = 0;
            socklen_t errlen = sizeof(err);
            // A timed-out or failed poll counts as ETIMEDOUT. Otherwise SO_ERROR carries the
            // result of the connect.
            if (ready <= 0)
                err = ETIMEDOUT;
            else
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errlen);
            if (err) {
                close_socket();
                return fail(VYN_OUTPUT_CONNECT_FAILED, "Could not connect to " + addr.host + ":" +
                                                           std::to_string(addr.port) + ": " + strerror(err));
            }
        }
        // Measures only the connect itself, not the name lookup or the bind.
        connect_ms = (int)((os_gettime_ns() - begin) / 1000000ULL);
        int one = 1;
        // Disables Nagle, so small muxer chunks leave without waiting to be merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return VYN_OUTPUT_SUCCESS;
    }

    /* The peer closed or reset the connection. */
    bool peer_gone()
    {
        // Reads everything waiting, without blocking, and counts it as received. It returns true
        // on an orderly close (0) or a hard error, and false once nothing more can be read right
        // now.
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0) {
                bytes_received += (uint64_t)n;
                continue;
            }
            if (n == 0)
                return true;
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }

    /* The muxer's bytes wait in `pending` until the connection takes them. */
    bool queue_bytes(const uint8_t *data, size_t size)
    {
        // Copies the bytes and always reports success, so the muxer never sees a failed write.
        // Whether the bytes really leave is up to send_pending.
        pending.push_back(Chunk{std::vector<uint8_t>(data, data + size), {}});
        pending_bytes += size;
        chunks_queued++;
        return true;
    }

    /* The packets held back so far ride on the newest chunk when the last
     * write made one. */
    void carry_held(uint64_t chunks_before)
    {
        // When the write made no chunk, the muxer kept the packet's bytes, so the counts stay in
        // `held` until a later write flushes them.
        if (chunks_queued == chunks_before || pending.empty())
            return;
        pending.back().carried.add(held);
        held = Carried();
    }

    // Unsent bytes and the packets they carry are dropped together, so those packets are never
    // counted as sent.
    void forget_pending()
    {
        pending.clear();
        pending_bytes = 0;
        chunk_offset = 0;
        held = Carried();
    }

    /* A new stream on the connection: the container starts again. */
    int open_stream()
    {
        // Each call begins a fresh MPEG-TS container using the media's encoder parameters. Its
        // bytes go to `pending` through queue_bytes.
        std::string error;
        if (!mux.OpenSink(
                "mpegts", [this](const uint8_t *data, size_t size) { return queue_bytes(data, size); },
                media->Encoding(), error))
            return fail(VYN_OUTPUT_ERROR, error);
        return VYN_OUTPUT_SUCCESS;
    }

    /* Sends what the connection takes; -1 on a broken connection. */
    ssize_t send_pending()
    {
        // Resumes the front chunk at chunk_offset and stops at the first partial or refused send.
        // Packet counts are credited only when a whole chunk has left. It returns the bytes sent
        // in this call, which may be 0.
        size_t sent = 0;
        while (!pending.empty()) {
            const std::vector<uint8_t> &chunk = pending.front().data;
            ssize_t rc =
                ::send(fd, chunk.data() + chunk_offset, chunk.size() - chunk_offset, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (rc < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    break;
                return -1;
            }
            sent += (size_t)rc;
            chunk_offset += (size_t)rc;
            pending_bytes -= (size_t)rc;
            /* The bytes count before the packets they carry, so a reader
             * never sees more packet bytes than bytes sent. */
            total_bytes += (uint64_t)rc;
            if (chunk_offset < chunk.size())
                break;
            const Carried &c = pending.front().carried;
            video_packets += c.video_packets;
            audio_packets += c.audio_packets;
            video_bytes += c.video_bytes;
            audio_bytes += c.audio_bytes;
            pending.pop_front();
            chunk_offset = 0;
        }
        return (ssize_t)sent;
    }

    /* Bytes not sent: what the connection could not take. */
    size_t backlog() const { return pending_bytes; }

    /* Packets wait out the delay, then go into the container unless the
     * connection lags: then video is dropped up to the next key frame
     * (audio still goes). */
    int mux_packets(std::vector<vyn_media::Packet> &packets, uint64_t now)
    {
        // Each new packet is due delay_ns after `now`; with no delay it goes out in this same
        // call. Only due packets are muxed, oldest first.
        for (vyn_media::Packet &p : packets)
            delayed.push_back(Delayed{now + delay_ns, std::move(p)});
        packets.clear();
        std::string error;
        while (!delayed.empty() && delayed.front().due <= now) {
            vyn_media::Packet p = std::move(delayed.front().packet);
            delayed.pop_front();
            bool video = p.stream == 0;
            // Video drops start once the backlog passes the limit. They end only at a key frame
            // with the backlog at half the limit or less; a limit of 665000 bytes needs 332500 or
            // fewer. Audio is never dropped.
            if (video) {
                if (backlog() > backlog_limit)
                    waiting_for_keyframe = true;
                if (waiting_for_keyframe && p.keyframe && backlog() <= backlog_limit / 2)
                    waiting_for_keyframe = false;
                if (waiting_for_keyframe) {
                    dropped++;
                    continue;
                }
            }
            uint64_t chunks_before = chunks_queued;
            if (!mux.Write(p, error))
                return fail(VYN_OUTPUT_ERROR, error);
            (video ? held.video_packets : held.audio_packets)++;
            (video ? held.video_bytes : held.audio_bytes) += p.data.size();
            // The packet's counts join `held` and move onto the newest chunk if this write
            // produced one.
            carry_held(chunks_before);
        }
        return VYN_OUTPUT_SUCCESS;
    }

    // Reads the settings under the output's lock and the service outside it. All counters and
    // queues are reset before any check, so a failed start leaves no figures from the last run.
    // The connection is made before the encoders start, and every later failure closes the socket.
    int start()
    {
        vyn_service_t *service = nullptr;
        long long video_kbps = 0, audio_kbps = 0;
        {
            std::lock_guard lock(output->mutex);
            // A reference to the service, so it stays valid after the lock is released; it is
            // released once the URL and key are copied.
            service = vyn_service_get_ref(output->service);
            bind_ip_run = bind_ip;
            video_kbps = vyn_encoder_setting_int(output->video_encoder, "bitrate");
            audio_kbps = vyn_encoder_setting_int(output->audio_encoders[0], "bitrate");
            width = vyn_encoder_get_width(output->video_encoder);
            height = vyn_encoder_get_height(output->video_encoder);
            delay_preserve = (output->delay_flags & VYN_OUTPUT_DELAY_PRESERVE) != 0;
        }
        std::string url = vyn_service_url_copy(service);
        std::string key = vyn_service_key_copy(service);
        bool key_ok = vyn_service_key_valid(service, key.c_str());
        vyn_service_release(service);

        total_bytes = 0;
        dropped = 0;
        congestion = 0.0f;
        connect_ms = -1;
        bytes_received = 0;
        video_packets = audio_packets = video_bytes = audio_bytes = 0;
        forget_pending();
        delayed.clear();
        waiting_for_keyframe = false;

        if (url.empty())
            return fail(VYN_OUTPUT_BAD_PATH, "No server address is set.");
        if (!key_ok)
            return fail(VYN_OUTPUT_INVALID_STREAM, "The stream key is not valid.");
        addr = Address();
        if (!parse_url(url, addr))
            return fail(VYN_OUTPUT_BAD_PATH, "The server address is not valid.");

        // Bitrates used for the limits below when the encoders set none.
        if (video_kbps <= 0)
            video_kbps = 2500;
        if (audio_kbps <= 0)
            audio_kbps = 160;
        /* Two seconds of the stream may wait for the connection. */
        backlog_limit = (size_t)((video_kbps + audio_kbps) * 1000 / 8 * 2);
        // An eighth of a second of stream, at least 16384 bytes; 2660 kbps gives 2660000 / 64 =
        // 41562 bytes.
        send_buffer = (int)std::max(16384LL, (video_kbps + audio_kbps) * 1000 / 8 / 8);
        // The output's active delay in seconds, scaled.
        delay_ns = vyn_output_scaled_ns((double)vyn_output_get_active_delay(output));

        OutputMedia::Config config;
        std::string error;
        if (!OutputMedia::ConfigFromEncoders(output, config, error))
            return fail(VYN_OUTPUT_ENCODE_ERROR, error);
        // The size falls back to the encoder configuration here and, after the media starts, to
        // the engine's main video.
        if (!width || !height) {
            width = (uint32_t)config.video_settings.width;
            height = (uint32_t)config.video_settings.height;
        }
        int code = connect_server();
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        media = std::make_unique<OutputMedia>(output);
        code = media->Start(config, error);
        if (code != VYN_OUTPUT_SUCCESS) {
            close_socket();
            return fail(code, error);
        }
        if (!width || !height) {
            width = video_output_get_width(vyn_get_video());
            height = video_output_get_height(vyn_get_video());
        }
        code = open_stream();
        if (code != VYN_OUTPUT_SUCCESS)
            close_socket();
        return code;
    }

    // Each step checks the peer, encodes at most one frame with its audio, muxes the due packets
    // and sends what the socket takes. Congestion is the backlog as a share of the limit, capped
    // at 1; 332500 of 665000 bytes gives 0.5.
    int step()
    {
        if (fd < 0)
            return VYN_OUTPUT_DISCONNECTED;
        if (peer_gone()) {
            close_socket();
            vyn_output_set_last_error(output, "The server closed the connection.");
            return VYN_OUTPUT_DISCONNECTED;
        }
        std::string error;
        std::vector<vyn_media::Packet> packets;
        bool encoded = false;
        if (!media->Step(packets, &encoded, error))
            return fail(VYN_OUTPUT_ENCODE_ERROR, "Encoding failed: " + error);
        uint64_t now = os_gettime_ns();
        int code = mux_packets(packets, now);
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        if (send_pending() < 0) {
            close_socket();
            vyn_output_set_last_error(output, "The connection to the server was lost.");
            return VYN_OUTPUT_DISCONNECTED;
        }
        congestion = backlog_limit ? std::min(1.0f, (float)backlog() / (float)backlog_limit) : 0.0f;
        return VYN_OUTPUT_SUCCESS;
    }

    /* Keeps the delayed packets from the first video key frame on (and no
     * audio of an earlier time); false when no key frame waits. */
    bool resume_from_keyframe()
    {
        // Finds the first video key frame among the delayed packets and drops everything before
        // it. Audio decoding before that key frame is then removed, so the new stream starts at
        // the key frame. Video after it stays.
        auto key = std::find_if(delayed.begin(), delayed.end(),
                                [](const Delayed &d) { return d.packet.stream == 0 && d.packet.keyframe; });
        if (key == delayed.end())
            return false;
        delayed.erase(delayed.begin(), key);
        const int64_t start = media->Encoding().DecodeTimeNs(delayed.front().packet);
        const vyn_media::Encoding &encoding = media->Encoding();
        delayed.erase(std::remove_if(delayed.begin(), delayed.end(),
                                     [&](const Delayed &d) {
                                         return d.packet.stream != 0 && encoding.DecodeTimeNs(d.packet) < start;
                                     }),
                      delayed.end());
        return true;
    }

    /* A new connection gets a new stream: the old container ends with the
     * old connection, and what it had not sent goes (a receiver could not
     * continue it). With the delay kept, the packets still waiting it out
     * go on from their first key frame; else the encoders start again with
     * a key frame. */
    bool reconnect()
    {
        // The old socket closes first. A failed connect returns false with the muxer and queues
        // untouched, so a later attempt runs the same steps.
        close_socket();
        if (connect_server() != VYN_OUTPUT_SUCCESS)
            return false;
        std::string error;
        // Closing the old container may queue its last bytes; forget_pending drops them with the
        // rest, as they belonged to the old connection.
        mux.Close(error);
        forget_pending();
        waiting_for_keyframe = false;
        // Without the kept delay, or with no key frame waiting, the delayed packets are thrown
        // away and the encoders restart. The packets drained by the restart are discarded too.
        if (!delay_preserve || !resume_from_keyframe()) {
            delayed.clear();
            std::vector<vyn_media::Packet> tail;
            if (!media->Restart(tail, error)) {
                close_socket();
                return false;
            }
        }
        if (open_stream() != VYN_OUTPUT_SUCCESS) {
            close_socket();
            return false;
        }
        congestion = 0.0f;
        return true;
    }

    // The media ends as Discard when forced or unconnected, and as Complete otherwise. The final
    // cleanup always runs and always reports success.
    int stop(bool force)
    {
        std::string error;
        std::vector<vyn_media::Packet> tail;
        if (media)
            media->Finish(tail, force || fd < 0 ? OutputMedia::Ending::Discard : OutputMedia::Ending::Complete, error);
        if (!force && fd >= 0) {
            /* What is still delayed goes out as its delay passes, and the
             * rest is sent, for at most a second past the delay. */
            uint64_t until = os_gettime_ns() + delay_ns + 1000000000ULL;
            // The first mux_packets call moves the tail into `delayed`, and later calls only
            // release due packets. The container closes once nothing is delayed, so its final
            // bytes are queued and sent. The loop stops on a send error, once everything is gone,
            // or at the deadline.
            for (uint64_t now = os_gettime_ns(); now < until; now = os_gettime_ns()) {
                mux_packets(tail, now);
                if (delayed.empty() && mux.IsOpen()) {
                    uint64_t chunks_before = chunks_queued;
                    mux.Close(error);
                    carry_held(chunks_before);
                }
                if (send_pending() < 0 || (delayed.empty() && pending.empty()))
                    break;
                pollfd p = {fd, POLLOUT, 0};
                // Waits up to 20 ms for the socket to take more when bytes are pending. Otherwise
                // it sleeps until the next packet is due, clamped to 1..20 ms.
                if (!pending.empty())
                    poll(&p, 1, 20);
                else
                    poll(nullptr, 0, (int)std::clamp<uint64_t>((delayed.front().due - now) / 1000000ULL, 1, 20));
            }
        }
        mux.Close(error);
        media.reset();
        close_socket();
        forget_pending();
        congestion = 0.0f;
        return VYN_OUTPUT_SUCCESS;
    }

    // Only the WebRTC type gives a list. The text is kept in `stats`, so the pointer stays valid
    // until the next call.
    const char *stats_list()
    {
        if (!webrtc)
            return nullptr;
        stats = "transport_bytes_sent=" + std::to_string(total_bytes.load()) +
                "\ntransport_bytes_received=" + std::to_string(bytes_received.load()) +
                "\nvideo_packets_sent=" + std::to_string(video_packets.load()) +
                "\naudio_packets_sent=" + std::to_string(audio_packets.load()) + "\n";
        return stats.c_str();
    }
};

StreamOutput *stream(void *data)
{
    return static_cast<StreamOutput *>(data);
}

// Only bind_ip is stored; start copies it to bind_ip_run, so a change takes effect at the next
// start.
void stream_update(void *data, vyn_data_t *settings)
{
    stream(data)->bind_ip = vyn_data_get_string(settings, "bind_ip");
}

// The template argument fixes at creation whether the stats list is offered.
template <bool WebRTC> void *stream_create(vyn_data_t *settings, vyn_output_t *output)
{
    StreamOutput *s = new StreamOutput;
    s->output = output;
    s->webrtc = WebRTC;
    stream_update(s, settings);
    return s;
}

// Closes the socket; the media, muxer and queues go with the object.
void stream_destroy(void *data)
{
    StreamOutput *s = stream(data);
    s->close_socket();
    delete s;
}

/* "bind_ip": the machine's interface addresses a stream may leave from. */
vyn_properties_t *stream_properties(void *)
{
    // Lists "Default" and then the numeric address of each interface that is up, IPv4 or IPv6,
    // labelled with the interface's name.
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *bind =
        vyn_properties_add_list(props, "bind_ip", "Bind to IP", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    vyn_property_list_add_string(bind, "Default", "default");
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
            if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP))
                continue;
            int family = ifa->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6)
                continue;
            char host[NI_MAXHOST];
            // getnameinfo needs the exact sockaddr size of the family.
            socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (getnameinfo(ifa->ifa_addr, len, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
                continue;
            std::string name = std::string(ifa->ifa_name) + ": " + host;
            vyn_property_list_add_string(bind, name.c_str(), host);
        }
        freeifaddrs(list);
    }
    vyn_properties_add_bool(props, "new_socket_loop_enabled", "Enable network optimizations");
    vyn_properties_add_bool(props, "low_latency_mode_enabled", "Low latency mode");
    vyn_properties_add_bool(props, "dyn_bitrate", "Dynamically change bitrate to manage congestion");
    return props;
}

void stream_defaults(vyn_data_t *settings)
{
    vyn_data_set_default_string(settings, "bind_ip", "default");
    vyn_data_set_default_bool(settings, "new_socket_loop_enabled", false);
    vyn_data_set_default_bool(settings, "low_latency_mode_enabled", false);
    vyn_data_set_default_bool(settings, "dyn_bitrate", false);
}

int stream_start(void *data)
{
    return stream(data)->start();
}
int stream_step(void *data)
{
    return stream(data)->step();
}
bool stream_reconnect(void *data)
{
    return stream(data)->reconnect();
}
int stream_stop(void *data, bool force)
{
    return stream(data)->stop(force);
}
uint64_t stream_total_bytes(void *data)
{
    return stream(data)->total_bytes.load();
}
int stream_dropped(void *data)
{
    return stream(data)->dropped.load();
}
float stream_congestion(void *data)
{
    return stream(data)->congestion.load();
}
int stream_connect_time(void *data)
{
    return stream(data)->connect_ms.load();
}
const char *stream_stats_list(void *data)
{
    return stream(data)->stats_list();
}
// Every stream type shares the same callbacks and flags; only the names, the audio codec list, the
// video codec list and the stats list differ.
template <bool WebRTC> void register_stream(const char *id, const char *name, const char *audio_codecs)
{
    struct vyn_output_info info = {};
    info.id = id;
    info.flags = VYN_OUTPUT_AV | VYN_OUTPUT_ENCODED | VYN_OUTPUT_SERVICE | VYN_OUTPUT_MULTI_TRACK;
    info.get_name = vyn_av::type_data_name;
    info.type_data = const_cast<char *>(name);
    info.create = stream_create<WebRTC>;
    info.destroy = stream_destroy;
    info.update = stream_update;
    info.get_defaults = stream_defaults;
    info.get_properties = stream_properties;
    info.start = stream_start;
    info.step = stream_step;
    info.reconnect = stream_reconnect;
    info.stop = stream_stop;
    info.get_total_bytes = stream_total_bytes;
    info.get_dropped_frames = stream_dropped;
    info.get_congestion = stream_congestion;
    info.get_connect_time_ms = stream_connect_time;
    info.get_stats_list = stream_stats_list;
    info.supported_audio_codecs = audio_codecs;
    info.supported_video_codecs = WebRTC ? "h264;av1" : "h264;hevc;av1";
    vyn_register_output(&info);
}

/* The stream output of a WebRTC statistic, or null. */
StreamOutput *webrtc_stream(vyn_output_t *output)
{
    // A stream output is recognised by its start callback, so this matches every type registered
    // in this file, not only WebRTC.
    if (!output || !output->context.data || output->type->info.start != stream_start)
        return nullptr;
    return stream(output->context.data);
}

} // namespace

// Registers the four stream types; only "webrtc_output" gives a stats list.
void vyn_register_stream_outputs(void)
{
    register_stream<false>("rtmp_output", "RTMP Output", "aac");
    register_stream<false>("ftl_output", "FTL Output", "opus");
    register_stream<false>("ffmpeg_mpegts_muxer", "FFmpeg MPEG-TS Muxer", "aac");
    register_stream<true>("webrtc_output", "WebRTC Output", "opus");
}

/* ------------------------------------------------------------------ */
/* WebRTC statistics */

#define STREAM_STAT(type, fn, expr)                                                                                    \
    type fn(vyn_output_t *output)                                                                                      \
    {                                                                                                                  \
        StreamOutput *s = webrtc_stream(output);                                                                       \
        return s ? (type)(expr) : 0;                                                                                   \
    }

// Each statistic returns 0 for a null output or an output not registered in this file, and
// otherwise the counter named. Statistics defined as 0 are 0 for every output.
STREAM_STAT(uint64_t, vyn_output_get_transport_bytes_sent, s->total_bytes.load())
STREAM_STAT(uint64_t, vyn_output_get_transport_bytes_received, s->bytes_received.load())
STREAM_STAT(uint64_t, vyn_output_get_audio_packets_sent, s->audio_packets.load())
STREAM_STAT(uint64_t, vyn_output_get_audio_bytes_sent, s->audio_bytes.load())
STREAM_STAT(uint64_t, vyn_output_get_video_packets_sent, s->video_packets.load())
STREAM_STAT(uint64_t, vyn_output_get_video_bytes_sent, s->video_bytes.load())
STREAM_STAT(uint64_t, vyn_output_get_video_fir_count, 0)
STREAM_STAT(uint32_t, vyn_output_get_video_pli_count, 0)
STREAM_STAT(uint64_t, vyn_output_get_video_nack_count, 0)
STREAM_STAT(uint64_t, vyn_output_get_video_qp_sum, 0)
STREAM_STAT(uint32_t, vyn_output_get_track_frame_width, s->width.load())
STREAM_STAT(uint32_t, vyn_output_get_track_frame_height, s->height.load())
STREAM_STAT(uint64_t, vyn_output_get_track_frames_sent, s->video_packets.load())
STREAM_STAT(uint64_t, vyn_output_get_track_huge_frames_sent, 0)
STREAM_STAT(uint32_t, vyn_output_get_track_audio_level, 0)
STREAM_STAT(uint32_t, vyn_output_get_track_total_audio_energy, 0)
STREAM_STAT(uint32_t, vyn_output_get_track_total_samples_duration, s->audio_packets.load() / 30)
