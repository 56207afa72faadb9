// Cartoon shading: the light on a face picks a band of the shading image (u = N.L) and the
// edge image (u = N.E) darkens faces seen edge on. The mesh's colour tints both.
float4x4 WorldViewProj : WorldViewProjection;
float4x4 World : World;
float4 LightDirection : UIDirectional;
float4 Eye : CameraPosition;
texture ShadeImage < string ResourceName = "shade.bmp"; >;
texture EdgeImage < string ResourceName = "edge.bmp"; >;

sampler ShadeSampler = sampler_state {
    Texture = <ShadeImage>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};
sampler EdgeSampler = sampler_state {
    Texture = <EdgeImage>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};

struct CartoonIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
    float4 colour : COLOR0;
};

struct CartoonOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 light : TEXCOORD0;
    float2 edge : TEXCOORD1;
};

CartoonOut CartoonVertex(CartoonIn v) {
    CartoonOut o;
    o.position = mul(v.position, WorldViewProj);
    float3 normal = normalize(mul(v.normal, (float3x3)World));
    float3 toEye = normalize(Eye.xyz - mul(v.position, World).xyz);
    o.light = float2(max(dot(normal, -LightDirection.xyz), 0), 0.5);
    o.edge = float2(max(dot(normal, toEye), 0), 0.5);
    o.colour = v.colour;
    return o;
}

float4 CartoonPixel(float4 colour : COLOR0, float2 light : TEXCOORD0, float2 edge : TEXCOORD1) : COLOR {
    return tex2D(ShadeSampler, light) * tex2D(EdgeSampler, edge) * colour;
}

technique Cartoon {
    pass Shade {
        VertexShader = compile vs_1_1 CartoonVertex();
        PixelShader = compile ps_2_0 CartoonPixel();
    }
}
