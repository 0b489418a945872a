#pragma once
// A Tk photo image owned by a C++ object, filled from app::raster::Image (Tk 8.6 reads no
// JPEG, so pictures are decoded by us and handed over as pixels). The image is created once
// and refilled in place, so a preview redrawn many times leaves `image names` unchanged and
// every widget showing it follows.

#include <string>

#include "app/raster/image.h"

namespace app::ui::tk {

class Photo {
 public:
  Photo();   // an empty photo (GUI thread, live session)
  ~Photo();  // image delete (no-op when the session is gone)
  Photo(const Photo&) = delete;
  Photo& operator=(const Photo&) = delete;

  const std::string& name() const { return name_; }  // for -image options and canvas create image
  // Replaces the picture and the size with `image`'s. L, RGB or RGBA; RGBA is shown over white.
  void set(const app::raster::Image& image);
  // Back to an empty 0 x 0 picture.
  void clear();

 private:
  std::string name_;
};

}  // namespace app::ui::tk
