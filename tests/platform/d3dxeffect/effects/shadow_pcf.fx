// Shadow mapping with percentage-closer filtering: the receiver's light-space position is
// compared with the depth map at nine texels around it, and the lit share of the taps scales
// the diffuse light.
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 LightViewProjection;
float4 ShadowMapSize = { 96, 96, 0, 0 };
float DepthBias = 0.01;
float4 DiffuseColour = { 0.8, 0.6, 0.4, 1 };
float4 AmbientColour = { 0.1, 0.1, 0.1, 1 };

texture ShadowMap;
sampler ShadowSampler = sampler_state {
    Texture = <ShadowMap>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VS_OUTPUT {
    float4 Position : POSITION;
    float4 LightPosition : TEXCOORD0;
};

VS_OUTPUT ShadowedVS(float4 position : POSITION)
{
    VS_OUTPUT o;
    o.Position = mul(position, WorldViewProjection);
    o.LightPosition = mul(position, LightViewProjection);
    return o;
}

// One tap: 1 where the receiver is nearer the light than the depth stored at the texel.
float Tap(float4 lightPosition, float2 texels)
{
    float2 uv = lightPosition.xy / lightPosition.w * float2(0.5, -0.5) + 0.5;
    uv += texels / ShadowMapSize.xy;
    float depth = lightPosition.z / lightPosition.w - DepthBias;
    return tex2D(ShadowSampler, uv).r < depth ? 0.0 : 1.0;
}

float4 ShadowedPS(VS_OUTPUT i) : COLOR0
{
    float lit = 0;
    lit += Tap(i.LightPosition, float2(-1, -1));
    lit += Tap(i.LightPosition, float2( 0, -1));
    lit += Tap(i.LightPosition, float2( 1, -1));
    lit += Tap(i.LightPosition, float2(-1,  0));
    lit += Tap(i.LightPosition, float2( 0,  0));
    lit += Tap(i.LightPosition, float2( 1,  0));
    lit += Tap(i.LightPosition, float2(-1,  1));
    lit += Tap(i.LightPosition, float2( 0,  1));
    lit += Tap(i.LightPosition, float2( 1,  1));
    lit /= 9;
    return float4(AmbientColour.rgb + DiffuseColour.rgb * lit, 1);
}

// Four taps between texel centres, weighted by where the receiver falls between them.
float4 FourTapPS(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.LightPosition.xy / i.LightPosition.w * float2(0.5, -0.5) + 0.5;
    float depth = i.LightPosition.z / i.LightPosition.w - DepthBias;
    float2 texel = 1 / ShadowMapSize.xy;
    float2 lerps = frac(uv * ShadowMapSize.xy);
    float s0 = tex2D(ShadowSampler, uv).r < depth ? 0.0 : 1.0;
    float s1 = tex2D(ShadowSampler, uv + float2(texel.x, 0)).r < depth ? 0.0 : 1.0;
    float s2 = tex2D(ShadowSampler, uv + float2(0, texel.y)).r < depth ? 0.0 : 1.0;
    float s3 = tex2D(ShadowSampler, uv + float2(texel.x, texel.y)).r < depth ? 0.0 : 1.0;
    float lit = lerp(lerp(s0, s1, lerps.x), lerp(s2, s3, lerps.x), lerps.y);
    return float4(AmbientColour.rgb + DiffuseColour.rgb * lit, 1);
}

technique ShadowedPcf3x3
{
    pass P0
    {
        CullMode = None;
        VertexShader = compile vs_2_0 ShadowedVS();
        PixelShader = compile ps_2_0 ShadowedPS();
    }
}

technique ShadowedFourTap
{
    pass P0
    {
        CullMode = None;
        VertexShader = compile vs_2_0 ShadowedVS();
        PixelShader = compile ps_2_0 FourTapPS();
    }
}
