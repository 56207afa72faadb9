// Stencil shadows, the planar mirror and the wireframe bounds of objects. A shadow caster
// casts from the shadow light (SetShadowPosition: a light number, or -1 and a point) through
// volumes built from its meshes on the processor; a mirror reflects the scene in the plane
// through its position facing its look direction (the first mirror seen defines it). Without
// a stencil buffer neither is made and nothing is reported.
#pragma once

// Mesh 0: one volume per limb from its own mesh; 1 and up: one volume for the whole object
// from that numbered mesh. Range -1: the default reach. Mode 0 volumes rebuilt from the light;
// mode 1 (shader-built) needs the effect library and makes mode 0 volumes until it is in.
void SetShadowShadingOn(int object);
void SetShadowShadingOn(int object, int mesh, float range, int mode);
void SetShadingOff(int object);
void SetReflectionShadingOn(int object);
void SetShadowColor(int red, int green, int blue, int alpha);
void SetShadowShades(int shades);  // kept in 1..64
void SetReflectionColor(int red, int green, int blue, int alpha);
void SetShadowPosition(int light, float x, float y, float z);
void EnableObjectStencil();
void DisableObjectStencil();

void HideObjectBounds(int object);
void ShowObjectBounds(int object);
void ShowObjectBounds(int object, int boxesOnly);
// Only the limb's box is drawn.
void ShowLimbBounds(int object, int limb);

namespace vantor::objects::object {
// The caster's volumes stay built but are not drawn, until SetShadowShadingOn.
void HideObjectShadow(int object);
}  // namespace vantor::objects::object
