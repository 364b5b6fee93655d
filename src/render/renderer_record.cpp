/*
 * Turns the renderer's output into a WAV file, one buffer per step. record_alloc has to run before
 * the first step and record_create before the first write, which needs the channel count and the
 * open file. The tail counter links the steps: it is refilled while tracks play, counts down
 * afterwards, and at zero nothing more is written.
 */
#include "render/renderer_record.h"

#include "audio/wav.h"
#include "core/errors.h"
#include "core/memory.h"

void record_alloc(RecordState& rec, const RunSettings& run) {
    // Four bytes per frame even for a mono file, since rendering is stereo and the folding happens
    // later in this same buffer.
    rec.buffer = (int16_t*)mem_alloc((long)run.samples_per_buffer * 4);
    rec.tail = 0;
}

void record_free(RecordState& rec) {
    if (rec.buffer) rec.buffer = (int16_t*)mem_free(rec.buffer);
}

int record_create(RecordState& rec, const char* path, const RunSettings& run) {
    cad_copy(rec.path, path, PATH_SIZE);
    rec.channels = run.mono_recording ? 1 : 2;
    rec.bytes_written = 0;
    rec.wav =
        wav_create(path, run.mixing_rate, rec.channels, 1, (long)run.samples_per_buffer * rec.channels * 2);
    return rec.wav ? 0 : -1;
}

int record_close(RecordState& rec) {
    if (!rec.wav) return 0;
    int result = wav_finish(rec.wav);
    rec.wav = nullptr;
    return result;
}

int record_step(RecordState& rec, Renderer& r, const RunSettings& run, const PlaybackState& play,
                int start_file_given) {
    if (run.grabar != 1) assert2_fail("disco.grabar == 1", __FILE__, __LINE__);
    render_callback(r, rec.buffer, run.samples_per_buffer);
    return record_write(rec, run, play, start_file_given);
}

int record_write(RecordState& rec, const RunSettings& run, const PlaybackState& play, int start_file_given) {
    const int frames = run.samples_per_buffer;
    // Folding in place works upwards because frame i is read at 2i and 2i + 1, never behind the
    // write position. The shift rounds down: 3 and -4 give -1.
    if (run.mono_recording)
        for (int i = 0; i < frames; i++)
            rec.buffer[i] = (int16_t)((rec.buffer[2 * i] + rec.buffer[2 * i + 1]) >> 1);
    // At 44100 Hz with 1024 frames per buffer the tail is 88200 / 1024 + 1 = 87 buffers.
    if (play.tracks_active) rec.tail = record_tail_buffers(run);
    if (rec.tail > 0) {
        rec.tail--;
        long values = (long)frames * rec.channels;
        if (rec.bytes_written + values * 2 > rec.data_limit) {
            error_report(KERR_EFBIG, SEGUIR, " (%s)", rec.path);
            return RECORD_FULL;
        }
        if (wav_write16(rec.wav, rec.buffer, values) != 0) {
            error_report(error_code_now(), SEGUIR, " (%s)", rec.path);
            wav_finish(rec.wav);
            // With the handle cleared, a later record_close returns 0 instead of finishing the
            // file twice.
            rec.wav = nullptr;
            return RECORD_WRITE_FAILED;
        }
        rec.bytes_written += values * 2;
        return RECORD_GO_ON;
    }
    return start_file_given ? RECORD_DONE : RECORD_GO_ON;
}
