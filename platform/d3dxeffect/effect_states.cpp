// State names and their value names.
#include "platform/d3dxeffect/effect_states.h"

#include <cstdlib>
#include <cstring>

namespace vantor::d3dxeffect {

// Turns the state names of an effect, and the values written for them, into the numbers Direct3D 9
// takes. FindState looks a name up in kStates and fills a StateInfo with the kind of call, the
// state number and a pointer to the names its values may use. That StateInfo goes into StateValue
// together with a parsed FxValue, and a DWORD comes out, with NamedValue matching the names. The
// tables are constant and live as long as the program, so the pointer stays valid, and nothing is
// kept between calls.
struct ValueName {
    // Written without the D3D prefix, because NamedValue strips that from the text before it
    // compares: D3DBLEND_ONE is found as ONE.
    const char* name;  // null ends a list
    // StateValue joins several names with a bitwise OR, so in the flag tables these are bits that
    // can be combined; in the enumeration tables a single name is the sensible value.
    DWORD value;
};

namespace {

// clang-format off
const ValueName kBools[] = {{"TRUE", 1}, {"FALSE", 0}, {nullptr, 0}};
// The same word can mean different numbers for different states, which is why the lists are kept
// apart: ZERO is 1 here as a blend factor but 2 in kStencilOps. The last two factors are given as
// plain numbers and follow directly on INVBLENDFACTOR, which is 15.
const ValueName kBlends[] = {
    {"ZERO", D3DBLEND_ZERO}, {"ONE", D3DBLEND_ONE}, {"SRCCOLOR", D3DBLEND_SRCCOLOR},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR}, {"SRCALPHA", D3DBLEND_SRCALPHA}, {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {"DESTALPHA", D3DBLEND_DESTALPHA}, {"INVDESTALPHA", D3DBLEND_INVDESTALPHA}, {"DESTCOLOR", D3DBLEND_DESTCOLOR},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR}, {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
    {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA}, {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    {"BLENDFACTOR", D3DBLEND_BLENDFACTOR}, {"INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR}, {"SRCCOLOR2", 16},
    {"INVSRCCOLOR2", 17}, {nullptr, 0}};
// ADD is 1 here and 7 in kTextureOps, so a blend state pointed at the wrong list would still parse
// and would set another operation.
const ValueName kBlendOps[] = {{"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT},
                               {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT}, {"MIN", D3DBLENDOP_MIN},
                               {"MAX", D3DBLENDOP_MAX}, {nullptr, 0}};
// Shared by the depth, alpha and both stencil tests. The values run from NEVER, 1, to ALWAYS, 8,
// so 0 is not a comparison.
const ValueName kCompares[] = {
    {"NEVER", D3DCMP_NEVER}, {"LESS", D3DCMP_LESS}, {"EQUAL", D3DCMP_EQUAL}, {"LESSEQUAL", D3DCMP_LESSEQUAL},
    {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL}, {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {"ALWAYS", D3DCMP_ALWAYS}, {nullptr, 0}};
// INCRSAT and DECRSAT stop at the ends of the stencil range, while INCR and DECR wrap around.
const ValueName kStencilOps[] = {
    {"KEEP", D3DSTENCILOP_KEEP}, {"ZERO", D3DSTENCILOP_ZERO}, {"REPLACE", D3DSTENCILOP_REPLACE},
    {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
    {"INCR", D3DSTENCILOP_INCR}, {"DECR", D3DSTENCILOP_DECR}, {nullptr, 0}};
// NONE is 1 here, not 0 as in kFilters and kFogModes.
const ValueName kCulls[] = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}, {nullptr, 0}};
// POINT is a fill mode here; kFilters and kLightTypes have a POINT of their own, reached through
// other states.
const ValueName kFills[] = {{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID},
                            {nullptr, 0}};
const ValueName kShades[] = {{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG},
                             {nullptr, 0}};
// Not kBools, because depth buffering has a third setting: USEW, 2, selects w-buffering.
const ValueName kZBuffers[] = {{"TRUE", 1}, {"FALSE", 0}, {"USEW", 2}, {nullptr, 0}};
// One bit per channel, meant to be joined: RED|GREEN|BLUE gives 1|2|4 = 7 and leaves alpha
// unwritten.
const ValueName kColorWrites[] = {{"RED", D3DCOLORWRITEENABLE_RED}, {"GREEN", D3DCOLORWRITEENABLE_GREEN},
                                  {"BLUE", D3DCOLORWRITEENABLE_BLUE}, {"ALPHA", D3DCOLORWRITEENABLE_ALPHA},
                                  {nullptr, 0}};
// Some names contain an underscore themselves. NamedValue cuts at the first one only, and only
// after a D3D prefix, so both MODULATEALPHA_ADDCOLOR and D3DTOP_MODULATEALPHA_ADDCOLOR end up as
// the entry here.
const ValueName kTextureOps[] = {
    {"DISABLE", D3DTOP_DISABLE}, {"SELECTARG1", D3DTOP_SELECTARG1}, {"SELECTARG2", D3DTOP_SELECTARG2},
    {"MODULATE", D3DTOP_MODULATE}, {"MODULATE2X", D3DTOP_MODULATE2X}, {"MODULATE4X", D3DTOP_MODULATE4X},
    {"ADD", D3DTOP_ADD}, {"ADDSIGNED", D3DTOP_ADDSIGNED}, {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
    {"SUBTRACT", D3DTOP_SUBTRACT}, {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA}, {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA}, {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
    {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3}, {"MULTIPLYADD", D3DTOP_MULTIPLYADD}, {"LERP", D3DTOP_LERP},
    {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM}, {"PREMODULATE", D3DTOP_PREMODULATE},
    {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
    {"MODULATECOLOR_ADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
    {"MODULATEINVALPHA_ADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
    {"MODULATEINVCOLOR_ADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA}, {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
    {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE}, {nullptr, 0}};
// The first seven choose a source, and COMPLEMENT and ALPHAREPLICATE are modifier bits to be
// joined to one of them: TEXTURE|COMPLEMENT is 0x02|0x10 = 0x12.
const ValueName kTextureArgs[] = {
    {"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT}, {"TEXTURE", D3DTA_TEXTURE}, {"TFACTOR", D3DTA_TFACTOR},
    {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP}, {"CONSTANT", D3DTA_CONSTANT},
    {"COMPLEMENT", D3DTA_COMPLEMENT}, {"ALPHAREPLICATE", D3DTA_ALPHAREPLICATE}, {nullptr, 0}};
// Used for the magnification, minification and mip filters alike. NONE is 0, which for MipFilter
// turns mipmapping off.
const ValueName kFilters[] = {{"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR},
                              {"ANISOTROPIC", D3DTEXF_ANISOTROPIC}, {"PYRAMIDALQUAD", D3DTEXF_PYRAMIDALQUAD},
                              {"GAUSSIANQUAD", D3DTEXF_GAUSSIANQUAD}, {nullptr, 0}};
// Shared by the U, V and W directions of a sampler.
const ValueName kAddresses[] = {{"WRAP", D3DTADDRESS_WRAP}, {"MIRROR", D3DTADDRESS_MIRROR},
                                {"CLAMP", D3DTADDRESS_CLAMP}, {"BORDER", D3DTADDRESS_BORDER},
                                {"MIRRORONCE", D3DTADDRESS_MIRRORONCE}, {nullptr, 0}};
// An empty list for states that take plain numbers. A name is then looked up in kBools alone, so
// TRUE still gives 1 and other words are refused.
const ValueName kNoValues[] = {{nullptr, 0}};
// Serves both the table and the vertex fog mode. LINEAR is 3 here, 2 in kFilters and 1 in
// kDegrees.
const ValueName kFogModes[] = {{"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2},
                               {"LINEAR", D3DFOG_LINEAR}, {nullptr, 0}};
// MATERIAL is 0 and the two vertex colours follow it, so a source can also be written as 0, 1 or
// 2.
const ValueName kMaterialSources[] = {{"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1},
                                      {"COLOR2", D3DMCS_COLOR2}, {nullptr, 0}};
// These names begin with a digit once the prefix is gone. Written as D3DVBF_2WEIGHTS the text
// starts with a letter, so StateValue sends it through NamedValue, which finds 2WEIGHTS here.
const ValueName kVertexBlends[] = {{"DISABLE", D3DVBF_DISABLE}, {"1WEIGHTS", D3DVBF_1WEIGHTS},
                                   {"2WEIGHTS", D3DVBF_2WEIGHTS}, {"3WEIGHTS", D3DVBF_3WEIGHTS},
                                   {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS}, {nullptr, 0}};
const ValueName kPatchEdges[] = {{"DISCRETE", 0}, {"CONTINUOUS", 1}, {nullptr, 0}};
// The value is the degree of the curve itself, which is why QUINTIC is 5 and 4 is left out.
const ValueName kDegrees[] = {{"LINEAR", 1}, {"QUADRATIC", 2}, {"CUBIC", 3}, {"QUINTIC", 5}, {nullptr, 0}};
// U, V, W and COORD0 to COORD2 are two spellings of the same bits, and COORD3 adds a fourth: U|V
// and COORD0|COORD1 both give 3.
const ValueName kWraps[] = {{"U", 1}, {"V", 2}, {"W", 4}, {"COORD0", 1}, {"COORD1", 2}, {"COORD2", 4},
                            {"COORD3", 8}, {nullptr, 0}};
// The values start at 1, so 0 names no light type.
const ValueName kLightTypes[] = {{"POINT", D3DLIGHT_POINT}, {"SPOT", D3DLIGHT_SPOT},
                                 {"DIRECTIONAL", D3DLIGHT_DIRECTIONAL}, {nullptr, 0}};
// The counts are plain numbers and PROJECTED is a separate bit, 256, to be joined to one of them:
// COUNT3|PROJECTED is 259.
const ValueName kTransformFlags[] = {{"DISABLE", D3DTTFF_DISABLE}, {"COUNT1", D3DTTFF_COUNT1},
                                     {"COUNT2", D3DTTFF_COUNT2}, {"COUNT3", D3DTTFF_COUNT3},
                                     {"COUNT4", D3DTTFF_COUNT4}, {"PROJECTED", D3DTTFF_PROJECTED}, {nullptr, 0}};
// The generation mode sits in the upper 16 bits and the coordinate set in the lower ones, so a
// mode can be joined with a number: CAMERASPACENORMAL|1 is 0x10001.
const ValueName kTexCoordIndices[] = {
    {"PASSTHRU", D3DTSS_TCI_PASSTHRU}, {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
    {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
    {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    {"SPHEREMAP", D3DTSS_TCI_SPHEREMAP}, {nullptr, 0}};

// A row of kStates: the fields of StateInfo with the name in front. FindState copies them over one
// by one, so a field added to one struct has to be added to the other and to that copy.
struct NamedState {
    const char* name;
    // Decides how number is to be read, so the two have to be changed together.
    StateKind kind;
    // A D3DRS_, D3DTSS_ or D3DSAMP_ constant for render, stage and sampler states, a LightMember
    // or MaterialMember for those kinds, and 0 where the kind alone says enough. For transforms it
    // is the base the index is added to: TextureTransform[2] is D3DTS_TEXTURE0 + 2, which is
    // D3DTS_TEXTURE2.
    DWORD number;
    // Null and kNoValues have the same effect in StateValue, because NamedValue finds nothing in
    // either.
    const ValueName* values;
    // Has to be set for a state whose DWORD carries float bits. Without it FogStart = 0.5 would be
    // cut to the whole number 0 instead of becoming 0x3F000000.
    bool isFloat = false;
    // Comes after isFloat, so rows that set it must spell out false first.
    unsigned registers = 0;
};

// FindState takes the first row whose name matches without regard to case, so two names must not
// differ in case alone. Rows may stand in whatever order is easiest to read, since the search
// doesn't rely on sorting. Trailing fields left out of a row take the defaults of NamedState.
const NamedState kStates[] = {
    // Render states.
    {"ZEnable", StateKind::kRender, D3DRS_ZENABLE, kZBuffers},
    {"FillMode", StateKind::kRender, D3DRS_FILLMODE, kFills},
    {"ShadeMode", StateKind::kRender, D3DRS_SHADEMODE, kShades},
    {"ZWriteEnable", StateKind::kRender, D3DRS_ZWRITEENABLE, kBools},
    {"AlphaTestEnable", StateKind::kRender, D3DRS_ALPHATESTENABLE, kBools},
    {"LastPixel", StateKind::kRender, D3DRS_LASTPIXEL, kBools},
    {"SrcBlend", StateKind::kRender, D3DRS_SRCBLEND, kBlends},
    {"DestBlend", StateKind::kRender, D3DRS_DESTBLEND, kBlends},
    {"CullMode", StateKind::kRender, D3DRS_CULLMODE, kCulls},
    {"ZFunc", StateKind::kRender, D3DRS_ZFUNC, kCompares},
    {"AlphaRef", StateKind::kRender, D3DRS_ALPHAREF, kNoValues},
    {"AlphaFunc", StateKind::kRender, D3DRS_ALPHAFUNC, kCompares},
    {"DitherEnable", StateKind::kRender, D3DRS_DITHERENABLE, kBools},
    {"AlphaBlendEnable", StateKind::kRender, D3DRS_ALPHABLENDENABLE, kBools},
    {"FogEnable", StateKind::kRender, D3DRS_FOGENABLE, kBools},
    {"SpecularEnable", StateKind::kRender, D3DRS_SPECULARENABLE, kBools},
    {"FogColor", StateKind::kRender, D3DRS_FOGCOLOR, kNoValues},
    {"FogTableMode", StateKind::kRender, D3DRS_FOGTABLEMODE, kFogModes},
    {"FogStart", StateKind::kRender, D3DRS_FOGSTART, kNoValues, true},
    {"FogEnd", StateKind::kRender, D3DRS_FOGEND, kNoValues, true},
    {"FogDensity", StateKind::kRender, D3DRS_FOGDENSITY, kNoValues, true},
    {"RangeFogEnable", StateKind::kRender, D3DRS_RANGEFOGENABLE, kBools},
    {"StencilEnable", StateKind::kRender, D3DRS_STENCILENABLE, kBools},
    {"StencilFail", StateKind::kRender, D3DRS_STENCILFAIL, kStencilOps},
    {"StencilZFail", StateKind::kRender, D3DRS_STENCILZFAIL, kStencilOps},
    {"StencilPass", StateKind::kRender, D3DRS_STENCILPASS, kStencilOps},
    {"StencilFunc", StateKind::kRender, D3DRS_STENCILFUNC, kCompares},
    {"StencilRef", StateKind::kRender, D3DRS_STENCILREF, kNoValues},
    {"StencilMask", StateKind::kRender, D3DRS_STENCILMASK, kNoValues},
    {"StencilWriteMask", StateKind::kRender, D3DRS_STENCILWRITEMASK, kNoValues},
    {"TextureFactor", StateKind::kRender, D3DRS_TEXTUREFACTOR, kNoValues},
    {"Wrap0", StateKind::kRender, D3DRS_WRAP0, kWraps}, {"Wrap1", StateKind::kRender, D3DRS_WRAP1, kWraps},
    {"Wrap2", StateKind::kRender, D3DRS_WRAP2, kWraps}, {"Wrap3", StateKind::kRender, D3DRS_WRAP3, kWraps},
    {"Wrap4", StateKind::kRender, D3DRS_WRAP4, kWraps}, {"Wrap5", StateKind::kRender, D3DRS_WRAP5, kWraps},
    {"Wrap6", StateKind::kRender, D3DRS_WRAP6, kWraps}, {"Wrap7", StateKind::kRender, D3DRS_WRAP7, kWraps},
    {"Wrap8", StateKind::kRender, D3DRS_WRAP8, kWraps}, {"Wrap9", StateKind::kRender, D3DRS_WRAP9, kWraps},
    {"Wrap10", StateKind::kRender, D3DRS_WRAP10, kWraps}, {"Wrap11", StateKind::kRender, D3DRS_WRAP11, kWraps},
    {"Wrap12", StateKind::kRender, D3DRS_WRAP12, kWraps}, {"Wrap13", StateKind::kRender, D3DRS_WRAP13, kWraps},
    {"Wrap14", StateKind::kRender, D3DRS_WRAP14, kWraps}, {"Wrap15", StateKind::kRender, D3DRS_WRAP15, kWraps},
    {"Clipping", StateKind::kRender, D3DRS_CLIPPING, kBools},
    {"Lighting", StateKind::kRender, D3DRS_LIGHTING, kBools},
    {"Ambient", StateKind::kRender, D3DRS_AMBIENT, kNoValues},
    {"FogVertexMode", StateKind::kRender, D3DRS_FOGVERTEXMODE, kFogModes},
    {"ColorVertex", StateKind::kRender, D3DRS_COLORVERTEX, kBools},
    {"LocalViewer", StateKind::kRender, D3DRS_LOCALVIEWER, kBools},
    {"NormalizeNormals", StateKind::kRender, D3DRS_NORMALIZENORMALS, kBools},
    {"DiffuseMaterialSource", StateKind::kRender, D3DRS_DIFFUSEMATERIALSOURCE, kMaterialSources},
    {"SpecularMaterialSource", StateKind::kRender, D3DRS_SPECULARMATERIALSOURCE, kMaterialSources},
    {"AmbientMaterialSource", StateKind::kRender, D3DRS_AMBIENTMATERIALSOURCE, kMaterialSources},
    {"EmissiveMaterialSource", StateKind::kRender, D3DRS_EMISSIVEMATERIALSOURCE, kMaterialSources},
    {"VertexBlend", StateKind::kRender, D3DRS_VERTEXBLEND, kVertexBlends},
    {"ClipPlaneEnable", StateKind::kRender, D3DRS_CLIPPLANEENABLE, kNoValues},
    {"PointSize", StateKind::kRender, D3DRS_POINTSIZE, kNoValues, true},
    {"PointSize_Min", StateKind::kRender, D3DRS_POINTSIZE_MIN, kNoValues, true},
    {"PointSpriteEnable", StateKind::kRender, D3DRS_POINTSPRITEENABLE, kBools},
    {"PointScaleEnable", StateKind::kRender, D3DRS_POINTSCALEENABLE, kBools},
    {"PointScale_A", StateKind::kRender, D3DRS_POINTSCALE_A, kNoValues, true},
    {"PointScale_B", StateKind::kRender, D3DRS_POINTSCALE_B, kNoValues, true},
    {"PointScale_C", StateKind::kRender, D3DRS_POINTSCALE_C, kNoValues, true},
    {"MultiSampleAntialias", StateKind::kRender, D3DRS_MULTISAMPLEANTIALIAS, kBools},
    {"MultiSampleMask", StateKind::kRender, D3DRS_MULTISAMPLEMASK, kNoValues},
    {"PatchEdgeStyle", StateKind::kRender, D3DRS_PATCHEDGESTYLE, kPatchEdges},
    {"DebugMonitorToken", StateKind::kRender, D3DRS_DEBUGMONITORTOKEN, kNoValues},
    {"PointSize_Max", StateKind::kRender, D3DRS_POINTSIZE_MAX, kNoValues, true},
    {"IndexedVertexBlendEnable", StateKind::kRender, D3DRS_INDEXEDVERTEXBLENDENABLE, kBools},
    {"ColorWriteEnable", StateKind::kRender, D3DRS_COLORWRITEENABLE, kColorWrites},
    {"TweenFactor", StateKind::kRender, D3DRS_TWEENFACTOR, kNoValues, true},
    {"BlendOp", StateKind::kRender, D3DRS_BLENDOP, kBlendOps},
    {"PositionDegree", StateKind::kRender, D3DRS_POSITIONDEGREE, kDegrees},
    {"NormalDegree", StateKind::kRender, D3DRS_NORMALDEGREE, kDegrees},
    {"ScissorTestEnable", StateKind::kRender, D3DRS_SCISSORTESTENABLE, kBools},
    {"SlopeScaleDepthBias", StateKind::kRender, D3DRS_SLOPESCALEDEPTHBIAS, kNoValues, true},
    {"AntialiasedLineEnable", StateKind::kRender, D3DRS_ANTIALIASEDLINEENABLE, kBools},
    {"MinTessellationLevel", StateKind::kRender, D3DRS_MINTESSELLATIONLEVEL, kNoValues, true},
    {"MaxTessellationLevel", StateKind::kRender, D3DRS_MAXTESSELLATIONLEVEL, kNoValues, true},
    {"AdaptiveTess_X", StateKind::kRender, D3DRS_ADAPTIVETESS_X, kNoValues, true},
    {"AdaptiveTess_Y", StateKind::kRender, D3DRS_ADAPTIVETESS_Y, kNoValues, true},
    {"AdaptiveTess_Z", StateKind::kRender, D3DRS_ADAPTIVETESS_Z, kNoValues, true},
    {"AdaptiveTess_W", StateKind::kRender, D3DRS_ADAPTIVETESS_W, kNoValues, true},
    {"EnableAdaptiveTessellation", StateKind::kRender, D3DRS_ENABLEADAPTIVETESSELLATION, kBools},
    {"TwoSidedStencilMode", StateKind::kRender, D3DRS_TWOSIDEDSTENCILMODE, kBools},
    {"CCW_StencilFail", StateKind::kRender, D3DRS_CCW_STENCILFAIL, kStencilOps},
    {"CCW_StencilZFail", StateKind::kRender, D3DRS_CCW_STENCILZFAIL, kStencilOps},
    {"CCW_StencilPass", StateKind::kRender, D3DRS_CCW_STENCILPASS, kStencilOps},
    {"CCW_StencilFunc", StateKind::kRender, D3DRS_CCW_STENCILFUNC, kCompares},
    {"ColorWriteEnable1", StateKind::kRender, D3DRS_COLORWRITEENABLE1, kColorWrites},
    {"ColorWriteEnable2", StateKind::kRender, D3DRS_COLORWRITEENABLE2, kColorWrites},
    {"ColorWriteEnable3", StateKind::kRender, D3DRS_COLORWRITEENABLE3, kColorWrites},
    {"BlendFactor", StateKind::kRender, D3DRS_BLENDFACTOR, kNoValues},
    {"SRGBWriteEnable", StateKind::kRender, D3DRS_SRGBWRITEENABLE, kBools},
    {"DepthBias", StateKind::kRender, D3DRS_DEPTHBIAS, kNoValues, true},
    {"SeparateAlphaBlendEnable", StateKind::kRender, D3DRS_SEPARATEALPHABLENDENABLE, kBools},
    {"SrcBlendAlpha", StateKind::kRender, D3DRS_SRCBLENDALPHA, kBlends},
    {"DestBlendAlpha", StateKind::kRender, D3DRS_DESTBLENDALPHA, kBlends},
    {"BlendOpAlpha", StateKind::kRender, D3DRS_BLENDOPALPHA, kBlendOps},
    // Lights (by index) and the material.
    {"LightType", StateKind::kLight, kLightType, kLightTypes},
    {"LightDiffuse", StateKind::kLight, kLightDiffuse, nullptr},
    {"LightSpecular", StateKind::kLight, kLightSpecular, nullptr},
    {"LightAmbient", StateKind::kLight, kLightAmbient, nullptr},
    {"LightPosition", StateKind::kLight, kLightPosition, nullptr},
    {"LightDirection", StateKind::kLight, kLightDirection, nullptr},
    {"LightRange", StateKind::kLight, kLightRange, nullptr},
    {"LightFalloff", StateKind::kLight, kLightFalloff, nullptr},
    {"LightAttenuation0", StateKind::kLight, kLightAttenuation0, nullptr},
    {"LightAttenuation1", StateKind::kLight, kLightAttenuation1, nullptr},
    {"LightAttenuation2", StateKind::kLight, kLightAttenuation2, nullptr},
    {"LightTheta", StateKind::kLight, kLightTheta, nullptr},
    {"LightPhi", StateKind::kLight, kLightPhi, nullptr},
    {"LightEnable", StateKind::kLightEnable, 0, kBools},
    {"MaterialDiffuse", StateKind::kMaterial, kMaterialDiffuse, nullptr},
    {"MaterialAmbient", StateKind::kMaterial, kMaterialAmbient, nullptr},
    {"MaterialSpecular", StateKind::kMaterial, kMaterialSpecular, nullptr},
    {"MaterialEmissive", StateKind::kMaterial, kMaterialEmissive, nullptr},
    {"MaterialPower", StateKind::kMaterial, kMaterialPower, nullptr},
    {"ClipPlane", StateKind::kClipPlane, 0, nullptr},
    // Texture stages.
    {"ColorOp", StateKind::kStage, D3DTSS_COLOROP, kTextureOps},
    {"ColorArg0", StateKind::kStage, D3DTSS_COLORARG0, kTextureArgs},
    {"ColorArg1", StateKind::kStage, D3DTSS_COLORARG1, kTextureArgs},
    {"ColorArg2", StateKind::kStage, D3DTSS_COLORARG2, kTextureArgs},
    {"AlphaOp", StateKind::kStage, D3DTSS_ALPHAOP, kTextureOps},
    {"AlphaArg0", StateKind::kStage, D3DTSS_ALPHAARG0, kTextureArgs},
    {"AlphaArg1", StateKind::kStage, D3DTSS_ALPHAARG1, kTextureArgs},
    {"AlphaArg2", StateKind::kStage, D3DTSS_ALPHAARG2, kTextureArgs},
    {"ResultArg", StateKind::kStage, D3DTSS_RESULTARG, kTextureArgs},
    {"BumpEnvMat00", StateKind::kStage, D3DTSS_BUMPENVMAT00, kNoValues, true},
    {"BumpEnvMat01", StateKind::kStage, D3DTSS_BUMPENVMAT01, kNoValues, true},
    {"BumpEnvMat10", StateKind::kStage, D3DTSS_BUMPENVMAT10, kNoValues, true},
    {"BumpEnvMat11", StateKind::kStage, D3DTSS_BUMPENVMAT11, kNoValues, true},
    {"BumpEnvLScale", StateKind::kStage, D3DTSS_BUMPENVLSCALE, kNoValues, true},
    {"BumpEnvLOffset", StateKind::kStage, D3DTSS_BUMPENVLOFFSET, kNoValues, true},
    {"TexCoordIndex", StateKind::kStage, D3DTSS_TEXCOORDINDEX, kTexCoordIndices},
    {"TextureTransformFlags", StateKind::kStage, D3DTSS_TEXTURETRANSFORMFLAGS, kTransformFlags},
    {"Constant", StateKind::kStage, D3DTSS_CONSTANT, kNoValues},
    // Samplers.
    {"AddressU", StateKind::kSampler, D3DSAMP_ADDRESSU, kAddresses},
    {"AddressV", StateKind::kSampler, D3DSAMP_ADDRESSV, kAddresses},
    {"AddressW", StateKind::kSampler, D3DSAMP_ADDRESSW, kAddresses},
    {"BorderColor", StateKind::kSampler, D3DSAMP_BORDERCOLOR, kNoValues},
    {"MagFilter", StateKind::kSampler, D3DSAMP_MAGFILTER, kFilters},
    {"MinFilter", StateKind::kSampler, D3DSAMP_MINFILTER, kFilters},
    {"MipFilter", StateKind::kSampler, D3DSAMP_MIPFILTER, kFilters},
    {"MipMapLodBias", StateKind::kSampler, D3DSAMP_MIPMAPLODBIAS, kNoValues, true},
    {"MaxMipLevel", StateKind::kSampler, D3DSAMP_MAXMIPLEVEL, kNoValues},
    {"MaxAnisotropy", StateKind::kSampler, D3DSAMP_MAXANISOTROPY, kNoValues},
    {"SRGBTexture", StateKind::kSampler, D3DSAMP_SRGBTEXTURE, kBools},
    {"ElementIndex", StateKind::kSampler, D3DSAMP_ELEMENTINDEX, kNoValues},
    {"DMapOffset", StateKind::kSampler, D3DSAMP_DMAPOFFSET, kNoValues},
    {"Texture", StateKind::kTexture, 0, nullptr},
    {"Sampler", StateKind::kSamplerObject, 0, nullptr},
    // Shaders and their constants.
    {"VertexShader", StateKind::kVertexShader, 0, nullptr},
    {"PixelShader", StateKind::kPixelShader, 0, nullptr},
    {"VertexShaderConstant", StateKind::kVertexConstant, 0, nullptr},
    {"VertexShaderConstantF", StateKind::kVertexConstant, 0, nullptr},
    {"VertexShaderConstant1", StateKind::kVertexConstant, 0, nullptr, false, 1},
    {"VertexShaderConstant2", StateKind::kVertexConstant, 0, nullptr, false, 2},
    {"VertexShaderConstant3", StateKind::kVertexConstant, 0, nullptr, false, 3},
    {"VertexShaderConstant4", StateKind::kVertexConstant, 0, nullptr, false, 4},
    {"VertexShaderConstantB", StateKind::kVertexConstantBool, 0, nullptr},
    {"VertexShaderConstantI", StateKind::kVertexConstantInt, 0, nullptr},
    {"PixelShaderConstant", StateKind::kPixelConstant, 0, nullptr},
    {"PixelShaderConstantF", StateKind::kPixelConstant, 0, nullptr},
    {"PixelShaderConstant1", StateKind::kPixelConstant, 0, nullptr, false, 1},
    {"PixelShaderConstant2", StateKind::kPixelConstant, 0, nullptr, false, 2},
    {"PixelShaderConstant3", StateKind::kPixelConstant, 0, nullptr, false, 3},
    {"PixelShaderConstant4", StateKind::kPixelConstant, 0, nullptr, false, 4},
    {"PixelShaderConstantB", StateKind::kPixelConstantBool, 0, nullptr},
    {"PixelShaderConstantI", StateKind::kPixelConstantInt, 0, nullptr},
    // Transforms: WorldTransform[n] is world matrix n, TextureTransform[n] stage n's.
    {"WorldTransform", StateKind::kTransform, D3DTS_WORLD, nullptr},
    {"ViewTransform", StateKind::kTransform, D3DTS_VIEW, nullptr},
    {"ProjectionTransform", StateKind::kTransform, D3DTS_PROJECTION, nullptr},
    {"TextureTransform", StateKind::kTransform, D3DTS_TEXTURE0, nullptr},
};
// clang-format on

bool NamedValue(const ValueName* values, const std::string& name, DWORD& out) {
    // The prefixed forms are taken too: D3DBLEND_ONE, D3DCULL_NONE.
    std::string bare = name;
    // The first underscore ends the prefix; later ones belong to the name itself.
    size_t underscore = name.find('_');
    // Both conditions are needed: without the D3D test MODULATEALPHA_ADDCOLOR would lose its first
    // half, and without an underscore there is nothing to cut. What stands between D3D and the
    // underscore is not compared, so D3DSTENCILOP_ZERO given to a blend state is read as ZERO and
    // becomes D3DBLEND_ZERO.
    if ((name.compare(0, 3, "D3D") == 0 || name.compare(0, 3, "d3d") == 0) && underscore != std::string::npos)
        bare = name.substr(underscore + 1);
    // Stops at the entry with a null name, so every table must end with one or the loop runs past
    // its end. The test of v itself covers states that have no table at all.
    for (const ValueName* v = values; v && v->name; ++v)
        if (SameName(bare, v->name)) {
            // Written on a match only, so a failed lookup leaves the caller's value alone and a
            // second table can be tried.
            out = v->value;
            return true;
        }
    return false;
}

}  // namespace

// On failure out keeps what it held, so the result has to be checked before out is used.
bool FindState(const std::string& name, StateInfo& out) {
    // Compares whole names, lengths included, so Wrap1 does not stop the search for Wrap10.
    for (const NamedState& s : kStates)
        if (SameName(name, s.name)) {
            // The order follows the members of StateInfo. The value table is passed as a pointer
            // to constant data, not copied.
            out = {s.kind, s.number, s.values, s.isFloat, s.registers};
            return true;
        }
    return false;
}

// Takes a single number, or names and numbers joined by '|'. Vectors, strings, references, shaders
// and sampler blocks give false, and out is written only when the whole value was understood.
bool StateValue(const StateInfo& state, const FxValue& value, DWORD& out) {
    // A list of several numbers falls through to the kind test further down and is refused there.
    if (value.kind == FxValue::Kind::kNumbers && value.numbers.size() == 1) {
        float f = value.numbers[0];
        // Float states (fog start, depth bias) take their bits; the rest take the number.
        const std::string& t = value.text;
        // True for decimal literals without a point or exponent, such as 255. A hexadecimal
        // literal may contain the digit e, as 0xFF00EE00 does, and so fail here; the x test in the
        // branch below catches it.
        const bool whole = !t.empty() && t.find_first_of(".eE") == std::string::npos &&
                           !(t.size() > 1 && (t[1] == 'x' || t[1] == 'X') &&
                             t.find_first_of("eE") != std::string::npos);
        // Comes before the tests of the literal, so a float state written as 10 still gets the
        // bits of 10.0, 0x41200000.
        if (state.isFloat) {
            // Copies the bit pattern, as the device expects for these states: 1.0 becomes
            // 0x3F800000. A cast would give 1.
            std::memcpy(&out, &f, 4);
        } else if (whole || (t.size() > 1 && (t[1] == 'x' || t[1] == 'X'))) {
            // Read from the text, not from f: a float has 24 significant bits, so a colour such as
            // 0x11223344 would lose its low digits.
            out = DWORD(std::strtoul(t.c_str(), nullptr, 0));
        } else {
            // Reached for computed or signed values and for literals such as 1.5 or 1e3, which
            // become 1 and 1000. Converting a negative float straight to an unsigned type is
            // undefined in C++, so it goes through int32_t first: -1 becomes 0xFFFFFFFF.
            out = f < 0 ? DWORD(int32_t(f)) : DWORD(f);
        }
        return true;
    }
    // From here on the text is a list of words as the parser joined them, without spaces around
    // the bars.
    if (value.kind != FxValue::Kind::kName) return false;
    DWORD combined = 0;
    size_t start = 0;
    // Equality is allowed so that the empty part after a trailing bar is looked at too; it matches
    // no name and the value is refused. An empty text fails in the same way.
    while (start <= value.text.size()) {
        size_t bar = value.text.find('|', start);
        // RED|GREEN is cut into RED, with bar at 3 and start moving to 4, and then GREEN, where no
        // bar is left and the rest is taken.
        std::string part = value.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        DWORD one = 0;
        if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
            // Base 0 lets strtoul accept 0x forms as well as decimal ones.
            one = DWORD(std::strtoul(part.c_str(), nullptr, 0));
        } else if (!NamedValue(state.values, part, one) && !NamedValue(kBools, part, one)) {
            return false;
        }
        // With OR, naming a flag twice does no harm: RED|RED is still 1, where a sum would give 2.
        combined |= one;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Stored after the last part has been accepted, so a list that fails halfway leaves no partial
    // flags behind.
    out = combined;
    return true;
}

}  // namespace vantor::d3dxeffect
