// Rainbow shading: the angle a face is seen at picks a colour of the ramp image (stage 0,
// u = 1 - N.E, so faces seen edge on take its far end), and the light (stage 1, u = N.L)
// shades it.
float4x4 WorldViewProj : WorldViewProjection;
float4x4 World : World;
float4 LightDirection : UIDirectional;
float4 Eye : CameraPosition;
texture RampImage < string ResourceName = "rainbow.bmp"; >;
texture LightImage < string ResourceName = "rainbow.bmp"; >;

sampler RampSampler = sampler_state {
    Texture = <RampImage>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};
sampler LightSampler = sampler_state {
    Texture = <LightImage>;
    AddressU = Clamp;
    AddressV = Clamp;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};

struct RainbowIn {
    float4 position : POSITION;
    float3 normal : NORMAL;
};

struct RainbowOut {
    float4 position : POSITION;
    float2 ramp : TEXCOORD0;
    float2 light : TEXCOORD1;
};

RainbowOut RainbowVertex(RainbowIn v) {
    RainbowOut o;
    o.position = mul(v.position, WorldViewProj);
    float3 normal = normalize(mul(v.normal, (float3x3)World));
    float3 toEye = normalize(Eye.xyz - mul(v.position, World).xyz);
    o.ramp = float2(1 - saturate(dot(normal, toEye)), 0.5);
    o.light = float2(saturate(dot(normal, -LightDirection.xyz)), 0.5);
    return o;
}

float4 RainbowPixel(float2 ramp : TEXCOORD0, float2 light : TEXCOORD1) : COLOR {
    return tex2D(RampSampler, ramp) * tex2D(LightSampler, light);
}

technique Rainbow {
    pass Shade {
        VertexShader = compile vs_1_1 RainbowVertex();
        PixelShader = compile ps_2_0 RainbowPixel();
    }
}
