/*
 * Connects the movies to the renderer: while the server is registered, three free functions stand
 * in the renderer's hook table and forward to video_server. update_videos runs the live movies and
 * relinks them through frame_next into frame_list_, which render_fullscreen_videos then walks.
 * Registering, unregistering or destroying a movie empties that list, so nothing is drawn until
 * the next update. is_fullscreen_video_playing walks the live list instead and needs no update
 * first.
 */
#include "zolt/video/video_server.h"

#include "zolt/renderer/backend/rendering_commands.h"

namespace zolt::video {

VideoServer video_server;

namespace {

void advance_movies() {
    video_server.update_videos();
}

void draw_fullscreen_movies() {
    video_server.render_fullscreen_videos();
}

bool is_fullscreen_movie_playing() {
    return video_server.is_fullscreen_video_playing();
}

}  // namespace

VideoServer::VideoServer() : PooledServer(core::server_type::video) {}

void VideoServer::register_server() {
    PooledServer::register_server();
    frame_list_ = nullptr;
    renderer::RenderingCommandHooks& hooks = renderer::rendering_command_hooks;
    hooks.advance_movies = &advance_movies;
    hooks.draw_fullscreen_movies = &draw_fullscreen_movies;
    hooks.is_fullscreen_video_playing = &is_fullscreen_movie_playing;
}

void VideoServer::unregister_server() {
    renderer::RenderingCommandHooks& hooks = renderer::rendering_command_hooks;
    // The three hooks are installed together, so advance_movies alone tells whether they are still
    // this server's; hooks set by another owner are left alone.
    if (hooks.advance_movies == &advance_movies) {
        hooks.advance_movies = nullptr;
        hooks.draw_fullscreen_movies = nullptr;
        hooks.is_fullscreen_video_playing = nullptr;
    }
    frame_list_ = nullptr;
    PooledServer::unregister_server();
}

void VideoServer::destroy_object_internal(core::ServerObject* object) {
    // Another movie's frame_next may point at the object, so the whole list is dropped rather than
    // one link.
    frame_list_ = nullptr;
    PooledServer::destroy_object_internal(object);
}

void VideoServer::update_videos() {
    frame_list_ = nullptr;
    // The link to fill next: frame_list_ itself, then the last movie's frame_next. The first movie
    // thus needs no special case.
    Video** tail = &frame_list_;
    const core::ObjectList& live = get_live_list();
    core::ServerObject* const head = live.get_head();
    if (head == nullptr) {
        return;
    }
    core::ServerObject* object = head;
    // The live list is a ring, so the walk ends on returning to the head, not at null.
    do {
        // A movie that ends posts its message but stays alive.
        auto* const video = static_cast<Video*>(object);
        video->update();
        video->frame_next = nullptr;
        *tail = video;
        tail = &video->frame_next;
        object = core::ObjectList::get_next(object);
    } while (object != head);
}

void VideoServer::render_fullscreen_videos() {
    for (Video* video = frame_list_; video != nullptr; video = video->frame_next) {
        if (video->is_fullscreen() && video->is_playing()) {
            video->draw_fullscreen();
        }
    }
}

bool VideoServer::is_fullscreen_video_playing() const {
    const core::ServerObject* const head = get_live_list().get_head();
    if (head == nullptr) {
        return false;
    }
    const core::ServerObject* object = head;
    do {
        const auto* const video = static_cast<const Video*>(object);
        if (video->is_fullscreen() && video->is_playing()) {
            return true;
        }
        object = core::ObjectList::get_next(object);
    } while (object != head);
    return false;
}

}  // namespace zolt::video
