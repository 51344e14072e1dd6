/* A capture device for tests, loaded by ALSA from a configuration:
 *   pcm_type.testmic { lib "/path/to/this.so" }
 *   pcm.mic { type testmic infile "/path/to/samples" }
 * It hears the 8 kHz mono 16-bit samples of `infile` as fast as they can be read: a
 * regular file at once, a FIFO as its writer writes. At the end of the input it fails
 * the way an unplugged device does (ENODEV). Like a hardware device it has one user at a
 * time: a second open fails with EBUSY until the first is closed. As some plug-ins do, it
 * learns that input arrived only when asked what its poll descriptor's events mean
 * (snd_pcm_poll_descriptors_revents): a caller that skips that call hears nothing. */

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

enum { kPeriodBytes = 320 }; /* 20 ms */

typedef struct {
    snd_pcm_ioplug_t io;
    int fd;
    snd_pcm_uframes_t hw; /* frames the device offers, never going back */
    int ready;            /* the last poll said the input has something (or ended) */
} TestMic;

static int micStart(snd_pcm_ioplug_t* io)
{
    (void)io;
    return 0;
}

static int micStop(snd_pcm_ioplug_t* io)
{
    (void)io;
    return 0;
}

static int micPrepare(snd_pcm_ioplug_t* io)
{
    ((TestMic*)io->private_data)->hw = 0;
    return 0;
}

static snd_pcm_sframes_t micPointer(snd_pcm_ioplug_t* io)
{
    TestMic* m = io->private_data;
    /* A period is offered once a poll said the input has something to say (or has ended). */
    if (m->ready && m->hw < io->appl_ptr + io->period_size)
        m->hw = io->appl_ptr + io->period_size;
    m->ready = 0;
    return m->hw % io->buffer_size;
}

static int micPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    TestMic* m = io->private_data;
    *revents = nfds > 0 && (pfd[0].revents & (POLLIN | POLLHUP)) ? POLLIN : 0;
    if (*revents)
        m->ready = 1;
    return 0;
}

static snd_pcm_sframes_t micTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    TestMic* m = io->private_data;
    char* to = (char*)areas[0].addr + (areas[0].first + offset * areas[0].step) / 8;
    const size_t want = size * 2;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(m->fd, to + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -ENODEV;
        got += (size_t)n;
    }
    return (snd_pcm_sframes_t)size;
}

static int micClose(snd_pcm_ioplug_t* io)
{
    TestMic* m = io->private_data;
    close(m->fd);
    free(m);
    return 0;
}

static const snd_pcm_ioplug_callback_t micCallbacks = {
    .start = micStart,
    .stop = micStop,
    .pointer = micPointer,
    .transfer = micTransfer,
    .close = micClose,
    .prepare = micPrepare,
    .poll_revents = micPollRevents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(testmic)
{
    (void)root;
    const char* path = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "infile") && snd_config_get_string(n, &path) >= 0)
            continue;
        return -EINVAL;
    }
    if (!path || stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        close(fd);
        return -EBUSY;
    }
    TestMic* m = calloc(1, sizeof *m);
    if (!m) {
        close(fd);
        return -ENOMEM;
    }
    m->fd = fd;
    m->io.version = SND_PCM_IOPLUG_VERSION;
    m->io.name = "test microphone";
    m->io.callback = &micCallbacks;
    m->io.private_data = m;
    m->io.poll_fd = fd;
    m->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&m->io, name, stream, mode);
    if (err < 0) {
        close(fd);
        free(m);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_t* io = &m->io;
    err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 8000);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, kPeriodBytes, kPeriodBytes);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    if (err < 0) {
        snd_pcm_ioplug_delete(&m->io);
        return err;
    }
    *pcmp = m->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(testmic);
