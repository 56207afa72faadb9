// Stencil shadow volumes of a skinned mesh: as the plain shadow effect, with each vertex first
// moved by up to four bones of the palette. The influences are read where the engine puts them
// when it converts a mesh for an effect: four bone numbers in TEXCOORD1 and their four weights
// in TEXCOORD2. The palette's matrices take a vertex to the mesh's space (a bone's offset and its
// frame), which World takes on to world space.
float4x4 World : World;
float4x4 ViewProj : ViewProjection;
float4 LightPosition : UIPosition;
float Range : MeshRadius = 1000;
float4x3 Bones[60] : BoneMatrixPalette;

struct ShadowIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float4 indices : TEXCOORD1;
    float4 weights : TEXCOORD2;
};

float4 ShadowVertex(ShadowIn v) : POSITION {
    int4 bone = (int4)v.indices;
    float4 weight = v.weights;
    float3 position = 0;
    float3 normal = 0;
    for (int i = 0; i < 4; i++) {
        position += mul(v.position, Bones[bone[i]]) * weight[i];
        normal += mul(v.normal, (float3x3)Bones[bone[i]]) * weight[i];
    }
    // Weights that do not add up to one (influences past the fourth left out) are scaled to
    // one; a vertex without any stays where the mesh has it.
    const float total = dot(weight, 1);
    position = total > 0 ? position / total : v.position.xyz;
    normal = total > 0 ? normal : v.normal;
    position = mul(float4(position, 1), World).xyz;
    normal = mul(normal, (float3x3)World);
    float3 away = position - LightPosition.xyz;
    float length = Range > 0 ? Range : 1000;
    float push = dot(normal, away) > 0 ? length : 0;
    return mul(float4(position + normalize(away) * push, 1), ViewProj);
}

float4 ShadowPixel() : COLOR { return 0; }

technique StencilShadowBone {
    pass Front {
        ZWriteEnable = false;
        ColorWriteEnable = 0;
        StencilEnable = true;
        StencilFunc = Always;
        StencilPass = Keep;
        StencilZFail = Incr;
        CullMode = CCW;
        VertexShader = compile vs_2_0 ShadowVertex();
        PixelShader = compile ps_2_0 ShadowPixel();
    }
    pass Back {
        ZWriteEnable = false;
        ColorWriteEnable = 0;
        StencilEnable = true;
        StencilFunc = Always;
        StencilPass = Keep;
        StencilZFail = Decr;
        CullMode = CW;
        VertexShader = compile vs_2_0 ShadowVertex();
        PixelShader = compile ps_2_0 ShadowPixel();
    }
}
