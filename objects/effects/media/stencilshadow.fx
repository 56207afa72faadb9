// Stencil shadow volumes: each vertex of the shadow mesh carries its face's normal; the faces
// turned from the light are pushed away from it by the range, closing the volume. The volume is
// counted where it lies behind the scene, as the processor's volumes are: a front face behind
// the scene adds one, a back face behind it takes one away, so a shadowed pixel ends one below
// zero a volume (the stepped darkening reads that), and a camera inside a volume sees the same
// shadow as outside. Nothing reaches the colour or depth buffers.
float4x4 WorldViewProj : WorldViewProjection;
float4x4 WorldInverse : WorldInverse;
float4 LightPosition : UIPosition;  // world space; far along the direction for a directional light
float Range : MeshRadius = 1000;

struct ShadowIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
};

float4 Extrude(float4 position, float3 normal, float3 light) {
    float3 away = position.xyz - light;
    float length = Range > 0 ? Range : 1000;
    float push = dot(normal, away) > 0 ? length : 0;
    return float4(position.xyz + normalize(away) * push, 1);
}

float4 ShadowVertex(ShadowIn v) : POSITION {
    float3 light = mul(float4(LightPosition.xyz, 1), WorldInverse).xyz;
    return mul(Extrude(v.position, v.normal, light), WorldViewProj);
}

float4 ShadowPixel() : COLOR { return 0; }

technique StencilShadow {
    pass Front {
        ZWriteEnable = false;
        ColorWriteEnable = 0;
        StencilEnable = true;
        StencilFunc = Always;
        StencilPass = Keep;
        StencilZFail = Incr;
        CullMode = CCW;
        VertexShader = compile vs_1_1 ShadowVertex();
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
        VertexShader = compile vs_1_1 ShadowVertex();
        PixelShader = compile ps_2_0 ShadowPixel();
    }
}
