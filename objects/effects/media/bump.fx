// Bump mapping: the light, turned into each vertex's tangent frame, meets the normal the
// normal image (stage 1) gives each texel, and lights the diffuse image (stage 0) above the
// ambient level.
float4x4 WorldViewProj : WorldViewProjection;
float4 LightObject : UIDirectionalInv;  // the light's direction in object space, normalised
float4 Ambient = {0.25, 0.25, 0.25, 1};
texture DiffuseImage < string ResourceName = "diffuse.bmp"; >;
texture NormalImage < string ResourceName = "normal.bmp"; >;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseImage>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};
sampler NormalSampler = sampler_state {
    Texture = <NormalImage>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};

struct BumpIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float3 tangent : TANGENT;
    float3 binormal : BINORMAL;
    float2 uv : TEXCOORD0;
};

struct BumpOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 light : TEXCOORD1;  // towards the light, in the tangent frame
};

BumpOut BumpVertex(BumpIn v) {
    BumpOut o;
    o.position = mul(v.position, WorldViewProj);
    float3 toLight = -LightObject.xyz;
    o.light = float3(dot(v.tangent, toLight), dot(v.binormal, toLight), dot(v.normal, toLight));
    o.uv = v.uv;
    return o;
}

float4 BumpPixel(float2 uv : TEXCOORD0, float3 light : TEXCOORD1) : COLOR {
    float3 normal = normalize(tex2D(NormalSampler, uv).xyz * 2 - 1);
    float lit = saturate(dot(normal, normalize(light)));
    float4 colour = tex2D(DiffuseSampler, uv);
    return float4(colour.rgb * saturate(Ambient.rgb + lit), colour.a);
}

technique Bump {
    pass Light {
        VertexShader = compile vs_1_1 BumpVertex();
        PixelShader = compile ps_2_0 BumpPixel();
    }
}
