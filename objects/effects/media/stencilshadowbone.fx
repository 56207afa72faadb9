// Stencil shadow volumes of a skinned mesh: as the plain shadow effect, with each vertex first
// moved by up to four bones of the palette (the last weight is what the others leave). The
// palette's matrices take a vertex to world space.
float4x4 ViewProj : ViewProjection;
float4 LightPosition : UIPosition;
float Range : MeshRadius = 1000;
float4x3 Bones[60] : BoneMatrixPalette;

struct ShadowIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float4 weights : BLENDWEIGHT;
    float4 indices : BLENDINDICES;
};

float4 ShadowVertex(ShadowIn v) : POSITION {
    int4 bone = D3DCOLORtoUBYTE4(v.indices);
    float4 weight = float4(v.weights.xyz, 1 - v.weights.x - v.weights.y - v.weights.z);
    float3 position = 0;
    float3 normal = 0;
    for (int i = 0; i < 4; i++) {
        position += mul(v.position, Bones[bone[i]]) * weight[i];
        normal += mul(v.normal, (float3x3)Bones[bone[i]]) * weight[i];
    }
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
        StencilPass = Incr;
        CullMode = CCW;
        VertexShader = compile vs_2_0 ShadowVertex();
        PixelShader = compile ps_2_0 ShadowPixel();
    }
    pass Back {
        ZWriteEnable = false;
        ColorWriteEnable = 0;
        StencilEnable = true;
        StencilFunc = Always;
        StencilPass = Decr;
        CullMode = CW;
        VertexShader = compile vs_2_0 ShadowVertex();
        PixelShader = compile ps_2_0 ShadowPixel();
    }
}
