/*
 * Encodes frames in memory with libvorbis and libogg. Encoder's constructor writes the header
 * pages, then vorbis_encode feeds in blocks of samples and drains finished pages into out after
 * each one.
 */
#include "support/vorbis_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <stdexcept>

namespace sf2w {
namespace {

// The libvorbis states keep pointers to one another's structs, so an Encoder must stay where it
// was built and not be copied.
struct Encoder {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    std::vector<uint8_t> out;

    Encoder(uint32_t rate, int channels) {
        vorbis_info_init(&vi);
        if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.6f) != 0)
            throw std::runtime_error("vorbis_encode_init_vbr refused the settings");
        vorbis_comment_init(&vc);
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, 1);
        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &comments);
        ogg_stream_packetin(&os, &codebooks);
        ogg_page page;
        while (ogg_stream_flush(&os, &page) != 0) append(page);
    }
    // Clears in the reverse order of set-up, since the block and the analysis state depend on vi.
    ~Encoder() {
        ogg_stream_clear(&os);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }

    void append(const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }

    // Hands the analysed blocks to the stream and collects the pages it completes.
    void drain() {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&os, &page) != 0) append(page);
            }
        }
    }
};

}  // namespace

std::vector<uint8_t> vorbis_encode(const std::vector<int16_t>& frames, uint32_t rate, int channels) {
    Encoder e(rate, channels);
    // Counts frames per channel; 2500 of them go in as 1024, 1024 and 452.
    const size_t chunk = 1024, total = frames.size() / static_cast<size_t>(channels);
    for (size_t at = 0; at < total; at += chunk) {
        const size_t n = std::min(chunk, total - at);
        float** buffer = vorbis_analysis_buffer(&e.vd, static_cast<int>(n));
        for (size_t i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) buffer[c][i] = frames[(at + i) * channels + c] / 32768.0f;
        vorbis_analysis_wrote(&e.vd, static_cast<int>(n));
        e.drain();
    }
    // Writing zero samples tells libvorbis that the input is over. The drain after it is needed to
    // get the last blocks, and the final flush to get a page that is not yet full.
    vorbis_analysis_wrote(&e.vd, 0);  // the end of the stream
    e.drain();
    ogg_page page;
    while (ogg_stream_flush(&e.os, &page) != 0) e.append(page);
    return e.out;
}

}  // namespace sf2w
