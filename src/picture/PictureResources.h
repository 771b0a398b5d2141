#pragma once
// Registers the picture library's Qt resources (the "ANIM" animation 165). The library is
// static, so its resources are registered by hand before first use.
namespace tarrowby {
void InitPictureResources();
}
