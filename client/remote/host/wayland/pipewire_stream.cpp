#include "client/remote/host/wayland/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

namespace talvenor::remote::wayland {
namespace {

// Largest cursor image taken from the metadata (the compositors send 64 × 64 or smaller,
// 256 × 256 at most with large cursors).
constexpr int kCursorSide = 256;
// Damage rectangles the compositor may report per frame; more are merged by it.
constexpr int kDamageRegions = 16;

// Both mutter and KWin use PipeWire from one thread each; the library is set up once.
void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Pixels in the order the capture keeps them (bytes B, G, R, x) or with red and blue swapped.
bool SwappedOrder(uint32_t format) {
  return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

int ConnectSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TScreenRect Union(const TScreenRect& a, const TScreenRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const int x1 = std::max(a.X + a.Width, b.X + b.Width);
  const int y1 = std::max(a.Y + a.Height, b.Y + b.Height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

struct TPipeWireStream::TImpl {
  pw_thread_loop* Loop = nullptr;
  pw_context* Context = nullptr;
  pw_core* Core = nullptr;
  pw_stream* Stream = nullptr;
  spa_hook CoreListener{};
  spa_hook StreamListener{};
  spa_video_info_raw Format{};
  bool HaveFormat = false;

  std::mutex Mu;  // guards what follows
  std::condition_variable Arrived;
  std::vector<uint8_t> Frame;
  int Width = 0, Height = 0;
  bool Fresh = false;
  TScreenRect Damage;
  bool DamageKnown = true;
  TStreamCursor Cursor;
  bool Ended = false;
  std::string Error;

  ~TImpl() {
    if (Loop) pw_thread_loop_stop(Loop);
    if (Stream) pw_stream_destroy(Stream);
    if (Core) pw_core_disconnect(Core);
    if (Context) pw_context_destroy(Context);
    if (Loop) pw_thread_loop_destroy(Loop);
  }

  void Fail(const std::string& why) {
    std::lock_guard lock(Mu);
    Ended = true;
    if (Error.empty()) Error = why;
    Arrived.notify_all();
  }

  static void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<TImpl*>(data);
    if (id == PW_ID_CORE || res == -EPIPE)
      self->Fail(std::string("PipeWire: ") + (message ? message : spa_strerror(res)));
  }

  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
    auto* self = static_cast<TImpl*>(data);
    if (state == PW_STREAM_STATE_ERROR)
      self->Fail(std::string("PipeWire stream: ") + (error ? error : "failed"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
      self->Fail("PipeWire stream: the compositor stopped casting");
  }

  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<TImpl*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t media_type = 0, media_subtype = 0;
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 ||
        media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw)
      return;
    spa_format_video_raw_parse(param, &self->Format);
    self->HaveFormat = true;
    // Buffers we can read: shared memory, and DMA-BUFs, which are mapped and read through
    // the CPU where the compositor gives them. Damage and the cursor come as metadata.
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr) |
                                 (1 << SPA_DATA_DmaBuf))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    const int cursor_size = static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) +
                                             kCursorSide * kCursorSide * 4);
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursor_size, static_cast<int>(sizeof(spa_meta_cursor)),
                                 cursor_size)));
    const int damage_size = static_cast<int>(sizeof(spa_meta_region) * kDamageRegions);
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(damage_size, static_cast<int>(sizeof(spa_meta_region)),
                                 damage_size)));
    pw_stream_update_params(self->Stream, params, 4);
  }

  static void OnProcess(void* data) {
    auto* self = static_cast<TImpl*>(data);
    // Only the newest buffer matters; older ones queued meanwhile go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->Stream)) {
      if (newest) pw_stream_queue_buffer(self->Stream, newest);
      newest = b;
    }
    if (!newest) return;
    self->Read(newest->buffer);
    pw_stream_queue_buffer(self->Stream, newest);
  }

  void ReadCursor(spa_buffer* buf) {
    auto* c = static_cast<spa_meta_cursor*>(
        spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (!c) return;
    std::lock_guard lock(Mu);
    Cursor.Known = true;
    if (!spa_meta_cursor_is_valid(c)) {
      Cursor.Visible = false;
      return;
    }
    Cursor.Visible = true;
    Cursor.X = c->position.x;
    Cursor.Y = c->position.y;
    if (c->bitmap_offset < sizeof(spa_meta_cursor)) return;
    auto* bm = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
    if (bm->size.width == 0 || bm->size.height == 0 || bm->size.width > kCursorSide ||
        bm->size.height > kCursorSide || bm->offset < sizeof(spa_meta_bitmap))
      return;
    const bool swap = bm->format == SPA_VIDEO_FORMAT_RGBA;
    if (bm->format != SPA_VIDEO_FORMAT_RGBA && bm->format != SPA_VIDEO_FORMAT_BGRA) return;
    const auto* px = SPA_PTROFF(bm, bm->offset, const uint8_t);
    Cursor.HotX = c->hotspot.x;
    Cursor.HotY = c->hotspot.y;
    Cursor.Width = static_cast<int>(bm->size.width);
    Cursor.Height = static_cast<int>(bm->size.height);
    Cursor.Argb.resize(size_t(Cursor.Width) * Cursor.Height);
    for (int y = 0; y < Cursor.Height; ++y) {
      const uint8_t* row = px + int64_t{y} * bm->stride;
      for (int x = 0; x < Cursor.Width; ++x) {
        const uint8_t* p = row + 4 * x;
        const uint32_t r = swap ? p[0] : p[2], b = swap ? p[2] : p[0];
        Cursor.Argb[size_t(y) * Cursor.Width + x] =
            (uint32_t(p[3]) << 24) | (r << 16) | (uint32_t(p[1]) << 8) | b;
      }
    }
    ++Cursor.Serial;
  }

  void Read(spa_buffer* buf) {
    ReadCursor(buf);
    if (!HaveFormat || buf->n_datas < 1) return;
    spa_data& d = buf->datas[0];
    // A buffer that carries only a cursor move has no picture.
    if (!d.chunk || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) return;
    const int w = static_cast<int>(Format.size.width), h = static_cast<int>(Format.size.height);
    const int stride = d.chunk->stride > 0 ? d.chunk->stride : w * 4;
    if (w <= 0 || h <= 0 || int64_t{stride} * h > int64_t{d.maxsize}) return;
    const uint8_t* src = static_cast<const uint8_t*>(d.data);
    void* mapped = nullptr;
    size_t mapped_size = 0;
    if (!src && d.type == SPA_DATA_DmaBuf && d.fd >= 0) {
      mapped_size = d.maxsize + d.mapoffset;
      mapped = mmap(nullptr, mapped_size, PROT_READ, MAP_SHARED, static_cast<int>(d.fd), 0);
      if (mapped == MAP_FAILED) {
        mapped = nullptr;
        return;
      }
      src = static_cast<const uint8_t*>(mapped) + d.mapoffset;
    }
    if (!src) return;
    src += d.chunk->offset;

    TScreenRect damage;
    bool damage_known = false;
    if (auto* m = spa_buffer_find_meta(buf, SPA_META_VideoDamage)) {
      damage_known = true;
      spa_meta_region* r;
      spa_meta_for_each(r, m) {
        if (!spa_meta_region_is_valid(r)) break;
        damage = Union(damage, TScreenRect{r->region.position.x, r->region.position.y,
                                           static_cast<int>(r->region.size.width),
                                           static_cast<int>(r->region.size.height)});
      }
    }
    const bool swap = SwappedOrder(Format.format);
    {
      std::lock_guard lock(Mu);
      const bool resized = w != Width || h != Height;
      Frame.resize(size_t(w) * size_t(h) * 4);
      for (int y = 0; y < h; ++y) {
        const uint8_t* from = src + int64_t{y} * stride;
        uint8_t* to = Frame.data() + int64_t{y} * w * 4;
        if (!swap) {
          std::memcpy(to, from, size_t(w) * 4);
          continue;
        }
        for (int x = 0; x < w; ++x) {
          to[4 * x] = from[4 * x + 2];
          to[4 * x + 1] = from[4 * x + 1];
          to[4 * x + 2] = from[4 * x];
          to[4 * x + 3] = from[4 * x + 3];
        }
      }
      Width = w;
      Height = h;
      // Damage of frames not yet taken adds up; a frame without it makes all of it unknown.
      if (Fresh) {
        DamageKnown = DamageKnown && damage_known && !resized;
        Damage = Union(Damage, damage);
      } else {
        DamageKnown = damage_known && !resized;
        Damage = damage;
      }
      Fresh = true;
      Arrived.notify_all();
    }
    if (mapped) munmap(mapped, mapped_size);
  }
};

TPipeWireStream::TPipeWireStream(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TPipeWireStream::~TPipeWireStream() = default;

std::unique_ptr<TPipeWireStream> TPipeWireStream::Open(int fd, const std::string& socket,
                                                       uint32_t node, std::string& why) {
  InitPipeWire();
  auto impl = std::make_unique<TImpl>();
  impl->Loop = pw_thread_loop_new("talvenor-cast", nullptr);
  if (!impl->Loop) {
    if (fd >= 0) close(fd);
    why = "PipeWire: no thread";
    return nullptr;
  }
  impl->Context = pw_context_new(pw_thread_loop_get_loop(impl->Loop), nullptr, 0);
  if (!impl->Context || pw_thread_loop_start(impl->Loop) < 0) {
    if (fd >= 0) close(fd);
    why = "PipeWire: no context";
    return nullptr;
  }
  pw_thread_loop_lock(impl->Loop);
  if (fd < 0 && !socket.empty()) fd = ConnectSocket(socket);
  impl->Core = fd >= 0 ? pw_context_connect_fd(impl->Context, fd, nullptr, 0)
                       : pw_context_connect(impl->Context, nullptr, 0);
  if (!impl->Core) {
    pw_thread_loop_unlock(impl->Loop);
    why = "Cannot connect to PipeWire" + (socket.empty() ? std::string() : " at " + socket);
    return nullptr;
  }
  static const pw_core_events core_events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &TImpl::OnCoreError;
    return e;
  }();
  pw_core_add_listener(impl->Core, &impl->CoreListener, &core_events, impl.get());
  impl->Stream = pw_stream_new(impl->Core, "Talvenor Host",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                 "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  static const pw_stream_events stream_events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &TImpl::OnStateChanged;
    e.param_changed = &TImpl::OnParamChanged;
    e.process = &TImpl::OnProcess;
    return e;
  }();
  pw_stream_add_listener(impl->Stream, &impl->StreamListener, &stream_events, impl.get());

  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_rectangle size_def{1280, 800}, size_min{1, 1}, size_max{16384, 16384};
  spa_fraction rate_def{30, 1}, rate_min{0, 1}, rate_max{240, 1};
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                             SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_def, &size_min, &size_max),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate_def, &rate_min, &rate_max)));
  const int rc = pw_stream_connect(
      impl->Stream, PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
      params, 1);
  pw_thread_loop_unlock(impl->Loop);
  if (rc < 0) {
    why = std::string("PipeWire stream: ") + spa_strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<TPipeWireStream>(new TPipeWireStream(std::move(impl)));
}

bool TPipeWireStream::Take(std::vector<uint8_t>& image, int& width, int& height,
                           TScreenRect& damage, bool& damage_known) {
  std::lock_guard lock(impl_->Mu);
  if (!impl_->Fresh) return false;
  impl_->Fresh = false;
  image.swap(impl_->Frame);
  width = impl_->Width;
  height = impl_->Height;
  damage = impl_->Damage;
  damage_known = impl_->DamageKnown;
  return true;
}

bool TPipeWireStream::WaitFirst(int ms) {
  std::unique_lock lock(impl_->Mu);
  return impl_->Arrived.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return impl_->Fresh || impl_->Ended; }) &&
         impl_->Fresh;
}

TStreamCursor TPipeWireStream::Cursor() {
  std::lock_guard lock(impl_->Mu);
  return impl_->Cursor;
}

bool TPipeWireStream::Ended() {
  std::lock_guard lock(impl_->Mu);
  return impl_->Ended;
}

std::string TPipeWireStream::Error() {
  std::lock_guard lock(impl_->Mu);
  return impl_->Error;
}

}  // namespace talvenor::remote::wayland
